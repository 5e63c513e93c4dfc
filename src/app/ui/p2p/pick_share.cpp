#include "app/ui/p2p/pick_share.h"

#include "app/data/media_format.h"
#include "app/media/local_files.h"
#include "util/completer.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

namespace tazu {

namespace {

const QString kTitle = QStringLiteral("Файл — передать напрямую");

} // namespace

QCoro::Task<std::optional<PickedShare>> pickShare(QWidget *parent) {
    QPointer<QFileDialog> dialog = new QFileDialog(parent, kTitle);
    dialog->setFileMode(QFileDialog::ExistingFile);
    Completer<int> closed;
    QObject::connect(dialog, &QDialog::finished, dialog, [closed](int result) mutable { closed.complete(result); });
    // A parent that goes takes the dialog along: that is a cancel.
    QObject::connect(dialog, &QObject::destroyed, [closed]() mutable { closed.complete(QDialog::Rejected); });
    // open(), not exec(): no nested event loop under this coroutine.
    dialog->open();
    const int result = co_await closed;
    std::optional<QString> chosen;
    if (dialog && result == QDialog::Accepted && dialog->selectedFiles().size() == 1) {
        chosen = dialog->selectedFiles().constFirst();
    }
    if (dialog) {
        dialog->deleteLater();
    }
    if (!chosen || chosen->isEmpty()) {
        co_return std::nullopt;
    }
    // A FIFO or a device would be shared as an endless or empty file.
    const std::optional<qint64> size = files::regularSize(*chosen, files::Links::follow);
    if (!size) {
        co_return std::nullopt;
    }
    const QString name = QFileInfo(*chosen).fileName();
    co_return PickedShare{*chosen, name, *size, mimeForName(name)};
}

} // namespace tazu
