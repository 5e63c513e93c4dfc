/*
 * Lets the user pick one file and describes it for sharing: path, name, size and type. Each step
 * that yields nothing ends the task with none.
 */
#include "app/ui/p2p/pick_share.h"

#include "app/data/media_format.h"
#include "app/media/local_files.h"
#include "app/ui/widgets/file_dialog.h"

#include <QFileDialog>
#include <QFileInfo>

namespace tazu {

namespace {

const QString kTitle = QStringLiteral("Файл — передать напрямую");

} // namespace

QCoro::Task<std::optional<PickedShare>> pickShare(QWidget *parent) {
    QPointer<QFileDialog> dialog = new QFileDialog(parent, kTitle);
    dialog->setFileMode(QFileDialog::ExistingFile);
    auto choosing = chosenInDialog(dialog);
    const std::optional<QString> chosen = co_await std::move(choosing);
    if (!chosen || chosen->isEmpty()) {
        co_return std::nullopt;
    }
    // A FIFO or a device would be shared as an endless or empty file.
    const std::optional<qint64> size = files::regularSize(*chosen, files::Links::follow);
    // Tests whether there is a size, not its value, so 0 passes.
    if (!size) {
        co_return std::nullopt;
    }
    // For a symbolic link this is the link's own name, and the type follows from it.
    const QString name = QFileInfo(*chosen).fileName();
    co_return PickedShare{*chosen, name, *size, mimeForName(name)};
}

} // namespace tazu
