#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace tazu {

// Shows a folder picker titled `title` over `parent`: the chosen folder, or
// nothing when the user cancels.
using FolderPicker = std::function<QCoro::Task<std::optional<QString>>(QWidget *parent, QString title)>;

// The desktop's folder dialog, opened without a nested event loop.
QCoro::Task<std::optional<QString>> pickFolderInDialog(QWidget *parent, QString title);

// Asks the user for the download folder; the media settings store the answer.
QCoro::Task<std::optional<QString>> chooseDownloadFolder(QWidget *parent, FolderPicker picker = pickFolderInDialog);

} // namespace tazu
