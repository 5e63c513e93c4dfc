/*
 * Answers every permission request with a refusal at once and passes the unread total to
 * DesktopShell as the text of the window title.
 */
#include "app/ui/shell/desktop_notify_platform.h"

#include "app/ui/shell/desktop_shell.h"

namespace tazu {

QCoro::Task<bool> DesktopNotifyPlatform::requestPermission() {
    co_return false;
}

void DesktopNotifyPlatform::setUnread(qint64 total) {
    DesktopShell::setTitle(title(total));
}

QString DesktopNotifyPlatform::title(qint64 total) {
    return total < 1 ? QStringLiteral("Tazu") : QStringLiteral("Tazu (%1)").arg(total);
}

} // namespace tazu
