#pragma once

#include "app/notify/notify_platform.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace tazu {

class CallManager;
class TazuClient;

// Notification state and rules of the whole program. Made once at start-up
// and kept until the process ends.
class Notifier final : public QObject {
    Q_OBJECT

public:
    // Opens a chat whose notification the user tapped.
    using OpenChat = std::function<void(qint64 chatId)>;

    Notifier(TazuClient &client, CallManager &calls, std::unique_ptr<NotifyPlatform> platform);
    ~Notifier() override;

    // Begins watching for what deserves a notification; nobody waits for it.
    QCoro::Task<void> start();

    // Unread messages of the chats that are not muted.
    [[nodiscard]] qint64 unreadTotal() const { return _unreadTotal; }
    // A chat tapped before anyone attached is opened by the attach.
    void attach(OpenChat open);
    void detach();
    // What a tap on a chat's notification runs.
    void tap(qint64 chatId);
    // The chat is on screen: its notification goes.
    void chatOpened(qint64 chatId);

    [[nodiscard]] NotifyPermission permission() const;
    // Asks the desktop for permission; true when granted.
    QCoro::Task<bool> enable();

signals:
    void changed();

private:
    void _recount();

    TazuClient &_client;
    CallManager &_calls;
    std::unique_ptr<NotifyPlatform> _platform;
    qint64 _unreadTotal = 0;
    bool _published = false;
    OpenChat _open;
    std::optional<qint64> _pendingTap;
};

} // namespace tazu
