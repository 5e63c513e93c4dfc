#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

class QUrl;

namespace tazu {

// Hands a URL to the desktop; false when nothing took it.
using UrlOpener = std::function<bool(const QUrl &)>;

// The desktop's own: QDesktopServices::openUrl.
[[nodiscard]] UrlOpener desktopUrlOpener();

// Shows the file in the desktop's file manager: the folder opens with the
// file selected where a file manager serves org.freedesktop.FileManager1,
// else the folder alone through `opener`. A folder that nothing opens is a
// StateError.
QCoro::Task<void> revealReceived(QString path, UrlOpener opener = desktopUrlOpener());

// Opens the file with the desktop's default application through `opener`;
// the StateError "Нет приложения, которое открывает этот файл" when nothing
// takes it. The desktop picks the application itself, so `mime` goes unused.
QCoro::Task<void> openReceived(QString path, QString mime, UrlOpener opener = desktopUrlOpener());

} // namespace tazu
