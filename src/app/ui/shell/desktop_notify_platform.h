#pragma once

#include "app/notify/notify_platform.h"

namespace tazu {

// Notifications on this desktop so far: none are offered, and the unread
// total goes into the title bar of the program's window.
class DesktopNotifyPlatform final : public NotifyPlatform {
public:
    [[nodiscard]] NotifyPermission permission() const override { return NotifyPermission::unsupported; }
    QCoro::Task<bool> requestPermission() override;
    void setUnread(qint64 total) override;

    // "Tazu", or "Tazu (3)" with unread messages.
    [[nodiscard]] static QString title(qint64 total);
};

} // namespace tazu
