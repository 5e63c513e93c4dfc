#include "app/ui/widgets/file_dialog.h"

#include "app/ui/kit/theme_manager.h"
#include "util/completer.h"

#include <QFileDialog>

namespace tazu {

QCoro::Task<std::optional<QString>> chosenInDialog(QPointer<QFileDialog> dialog) {
    const QStringList chosen = co_await chosenFilesInDialog(std::move(dialog));
    co_return chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen.constFirst());
}

QCoro::Task<QStringList> chosenFilesInDialog(QPointer<QFileDialog> dialog) {
    Completer<int> closed;
    QObject::connect(dialog, &QDialog::finished, dialog, [closed](int result) mutable { closed.complete(result); });
    // A parent that goes takes the dialog along: that is a cancel.
    QObject::connect(dialog, &QObject::destroyed, [closed]() mutable { closed.complete(QDialog::Rejected); });
    // The program's colours, also in the dark theme: as a window of its own it would take the system's.
    ThemeManager::attachOwned(*dialog);
    // open(), not exec(): no nested event loop under this coroutine.
    dialog->open();
    const int result = co_await closed;
    QStringList chosen;
    if (dialog && result == QDialog::Accepted) {
        chosen = dialog->selectedFiles();
    }
    if (dialog) {
        dialog->deleteLater();
    }
    co_return chosen;
}

} // namespace tazu
