#pragma once

#include "app/notify/notify_platform.h"
#include "app/state/auth_status.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

namespace tazu {

class AccountContext;
class AppLifecycle;
class CallManager;
class CallSession;
class ChatsModel;
class Prefs;
class SignedInSession;
class TonePlayer;
class UpdateModel;
class UsersModel;
class WindowControl;
struct ChatMessage;

// Notification state and rules of the whole program: the message sound in
// front, desktop notifications away, calls, the new-version notice, keyword
// alarms and the unread title. Made once at start-up and kept until the
// process ends.
class Notifier final : public QObject {
    Q_OBJECT

public:
    // Opens a chat whose notification the user tapped.
    using OpenChat = std::function<void(qint64 chatId)>;
    // Makes one of the two tone players (message sound, keyword alarm).
    using MakeTonePlayer = std::function<std::unique_ptr<TonePlayer>()>;

    // What the notifier reads of the signed-in state.
    struct Needs {
        SignedInSession &session;
        AccountContext &account;
        Prefs &prefs;
        ChatsModel &chats;
        UsersModel &users;
        UpdateModel &updates;
    };

    // `lifecycle` tells whether the window is in front (active).
    Notifier(Needs needs, CallManager &calls, std::unique_ptr<NotifyPlatform> platform, WindowControl &window,
             AppLifecycle &lifecycle, const MakeTonePlayer &makePlayer);
    ~Notifier() override;

    // Begins watching for what deserves a notification; nobody waits for it.
    QCoro::Task<void> start();

    [[nodiscard]] bool messages() const;
    void setMessages(bool on);
    [[nodiscard]] bool preview() const;
    void setPreview(bool on);
    [[nodiscard]] bool sound() const;
    void setSound(bool on);
    [[nodiscard]] bool closeToTray() const;
    void setCloseToTray(bool on);
    // Keeps a mobile background link running: nothing on the desktop.
    [[nodiscard]] bool keepAlive() const;

    // Unread messages of the chats that are not muted.
    [[nodiscard]] qint64 unreadTotal() const { return _unread < 0 ? 0 : _unread; }
    // A chat tapped before anyone attached is opened by the attach.
    void attach(OpenChat open);
    void detach();
    // What a tap on a notification with this payload runs.
    void tap(qint64 chatId);
    // The chat is on screen: its notification goes.
    void chatOpened(qint64 chatId);

    [[nodiscard]] NotifyPermission permission() const;
    // Asks the desktop for permission; true when granted.
    QCoro::Task<bool> enable();

    // Runs of incoming messages, calls and versions still going.
    [[nodiscard]] int running() const { return _running; }

signals:
    void changed();
    // A run of an incoming message, a call or a version came to its end.
    void ran();

private:
    void _launch(QCoro::Task<void> run);
    QCoro::Task<void> _finish(QCoro::Task<void> run);
    QCoro::Task<void> _onMessage(std::shared_ptr<ChatMessage> message);
    QCoro::Task<void> _alarm(std::shared_ptr<ChatMessage> message);
    QCoro::Task<void> _messageSound();
    void _onLifecycle();
    void _recount();
    void _publish(qint64 total);
    void _onCalls();
    void _onLogin();
    void _onUpdates();
    [[nodiscard]] bool _callLive() const;
    [[nodiscard]] qint64 _myId() const;

    Needs _needs;
    CallManager &_calls;
    std::unique_ptr<NotifyPlatform> _platform;
    WindowControl &_window;
    AppLifecycle &_lifecycle;
    bool _foreground = true;
    qint64 _unread = -1;
    QSet<qint64> _shown;
    std::shared_ptr<CallSession> _ringing;
    std::optional<AuthStatus> _lastStatus;
    std::optional<QString> _lastAccount;
    OpenChat _openChat;
    std::optional<qint64> _pendingChat;
    std::unique_ptr<TonePlayer> _dingPlayer;
    std::unique_ptr<TonePlayer> _alarmPlayer;
    int _running = 0;
};

} // namespace tazu
