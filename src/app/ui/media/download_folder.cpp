#include "app/ui/media/download_folder.h"

#include "util/completer.h"

#include <QFileDialog>
#include <QPointer>

namespace tazu {

namespace {

const QString kTitle = QStringLiteral("Папка для загрузок Tazu");

} // namespace

QCoro::Task<std::optional<QString>> pickFolderInDialog(QWidget *parent, QString title) {
    QPointer<QFileDialog> dialog = new QFileDialog(parent, title);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    Completer<int> closed;
    QObject::connect(dialog, &QDialog::finished, dialog, [closed](int result) mutable { closed.complete(result); });
    // A parent that goes takes the dialog along: that is a cancel.
    QObject::connect(dialog, &QObject::destroyed, [closed]() mutable { closed.complete(QDialog::Rejected); });
    // open(), not exec(): no nested event loop under this coroutine.
    dialog->open();
    const int result = co_await closed;
    std::optional<QString> chosen;
    if (dialog && result == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
        chosen = dialog->selectedFiles().constFirst();
    }
    if (dialog) {
        dialog->deleteLater();
    }
    co_return chosen;
}

QCoro::Task<std::optional<QString>> chooseDownloadFolder(QWidget *parent, FolderPicker picker) {
    auto picking = picker(parent, kTitle);
    co_return co_await std::move(picking);
}

} // namespace tazu
