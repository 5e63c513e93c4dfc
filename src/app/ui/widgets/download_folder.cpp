/*
 * Asks for a folder through a coroutine. chooseDownloadFolder() adds just the title and passes on
 * the picker's answer, so a caller can put another FolderPicker in place of the dialog.
 */
#include "app/ui/widgets/download_folder.h"

#include "app/ui/widgets/file_dialog.h"

#include <QFileDialog>

namespace tazu {

namespace {

const QString kFolderTitle = QStringLiteral("Папка для загрузок Tazu");

} // namespace

QCoro::Task<std::optional<QString>> pickFolderInDialog(QWidget *parent, QString title) {
    // The dialog is a child of `parent` and may be deleted with it while the user is still
    // choosing; the QPointer then turns null instead of dangling.
    QPointer<QFileDialog> dialog = new QFileDialog(parent, title);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    auto choosing = chosenInDialog(dialog);
    co_return co_await std::move(choosing);
}

QCoro::Task<std::optional<QString>> chooseDownloadFolder(QWidget *parent, FolderPicker picker) {
    auto picking = picker(parent, kFolderTitle);
    co_return co_await std::move(picking);
}

} // namespace tazu
