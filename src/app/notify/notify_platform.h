#pragma once

#include <QCoroTask>

namespace tazu {

enum class NotifyPermission { notAsked, granted, denied, unsupported };

// What the desktop offers the notifier.
class NotifyPlatform {
public:
    virtual ~NotifyPlatform() = default;

    [[nodiscard]] virtual NotifyPermission permission() const = 0;
    // True when notifications are now allowed.
    virtual QCoro::Task<bool> requestPermission() = 0;
    // The unread total shown by the window's title.
    virtual void setUnread(qint64 total) = 0;
};

} // namespace tazu
