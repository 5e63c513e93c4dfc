#include "app/ui/media/file_dialog.h"

#include "util/completer.h"

#include <QFileDialog>

namespace tazu {

QCoro::Task<std::optional<QString>> chosenInDialog(QPointer<QFileDialog> dialog) {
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

} // namespace tazu
