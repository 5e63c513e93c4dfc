#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace tazu {

enum class NotifyPermission { notAsked, granted, denied, unsupported };

// What the desktop offers the notifier.
class NotifyPlatform {
public:
    // Receives the payload of a clicked notification.
    using OnTap = std::function<void(qint64 payload)>;

    virtual ~NotifyPlatform() = default;

    [[nodiscard]] virtual NotifyPermission permission() const = 0;
    virtual QCoro::Task<void> init(OnTap onTap) {
        (void)onTap;
        co_return;
    }
    // A later show of the same id replaces the earlier notification.
    virtual QCoro::Task<void> show(QString title, QString body, qint64 id, qint64 payload, bool call) {
        (void)title, (void)body, (void)id, (void)payload, (void)call;
        co_return;
    }
    virtual QCoro::Task<void> cancel(qint64 id) {
        (void)id;
        co_return;
    }
    // The unread total shown by the window's title.
    virtual void setUnread(qint64 total) = 0;
    // The payload of a notification that started the program.
    virtual QCoro::Task<std::optional<qint64>> launchChat() { co_return std::nullopt; }
    // True when notifications are now allowed.
    virtual QCoro::Task<bool> requestPermission() = 0;
    // Push delivery belongs to mobile systems; a desktop has none.
    virtual QCoro::Task<bool> enablePush() { co_return false; }
};

} // namespace tazu
