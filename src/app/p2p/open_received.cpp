/*
 * Hands the path to the desktop as a local file URL and turns a refused open into a StateError.
 */
#include "app/p2p/open_received.h"

#include "util/error.h"

#include <QDesktopServices>
#include <QUrl>

namespace tazu {

QCoro::Task<void> openReceived(QString path, QString mime) {
    Q_UNUSED(mime);
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
        throw StateError(QStringLiteral("Нет приложения, которое открывает этот файл"));
    }
    co_return;
}

} // namespace tazu
