#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

class QFileDialog;

namespace tazu {

// Opens a prepared file dialog without a nested event loop and gives the
// first chosen path; none when it is cancelled or goes with its parent.
// The dialog is deleted afterwards.
QCoro::Task<std::optional<QString>> chosenInDialog(QPointer<QFileDialog> dialog);
// The same, with every chosen path; empty when cancelled.
QCoro::Task<QStringList> chosenFilesInDialog(QPointer<QFileDialog> dialog);

} // namespace tazu
