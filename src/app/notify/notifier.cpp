/*
 * Turns signals of the chat, call, session and update models into sounds, desktop notifications
 * and an unread total. Once the platform is initialized the signals are connected, and
 * asynchronous reactions run detached through one launcher that counts them and logs their
 * exceptions. The foreground flag decides between a sound and a notification, and the set of chats
 * with a shown notification lets reading, opening, returning to the window and logging out each
 * withdraw it once. Event coroutines hold a guarded pointer and check it after a wait before they
 * touch members again.
 */
#include "app/notify/notifier.h"

#include "app/app_lifecycle.h"
#include "app/calls/call_manager.h"
#include "app/sound/tone_player.h"
#include "app/data/chat_message.h"
#include "app/data/text_markup.h"
#include "app/notify/alarm.h"
#include "app/sound/sounds.h"
#include "app/notify/window_control.h"
#include "app/prefs.h"
#include "app/account/account_context.h"
#include "app/state/chats_model.h"
#include "app/state/signed_in_session.h"
#include "app/state/users_model.h"
#include "app/update/update_model.h"
#include "util/detached.h"

#include <QDateTime>
#include <QPointer>

#include <cstdio>
#include <limits>

namespace tazu {

namespace {

// Ids of the notifications: a chat's message notification has the chat's id.
constexpr qint64 kCallIdOffset = 1000000000;
// Lies just below the call ids, which begin at 1000000001 for chat 1.
constexpr qint64 kVersionId = 999999999;
constexpr double kMessageVolume = 0.6;
constexpr double kAlarmVolume = 1.0;

const QString kRunLabel = QStringLiteral("уведомления");
const QString kIncomingCall = QStringLiteral("Входящий звонок");
const QString kIncomingVideo = QStringLiteral("Входящий видеозвонок");
const QString kMissedCall = QStringLiteral("Пропущенный звонок");
const QString kLocked = QStringLiteral("🔒 Сообщение");
const QString kNewMessage = QStringLiteral("Новое сообщение");
const QString kMentioned = QStringLiteral("Вас упомянули");
const QString kGroup = QStringLiteral("Группа");
const QString kUnknownSender = QStringLiteral("Tazu");
const QString kNewVersion = QStringLiteral("Вышла версия Tazu ");
const QString kTapToUpdate = QStringLiteral("Нажмите, чтобы обновиться");

// -1 mutes with no end; any other value is an end time in epoch milliseconds, so a mute that has
// run out counts as none.
bool muted(const ChatDto &chat, qint64 now) {
    return chat.mutedUntil == -1 || chat.mutedUntil > now;
}

// The call notification of a chat; the largest ids saturate instead of overflowing.
qint64 callNotificationId(qint64 chatId) {
    // The limit is compared before adding because signed overflow is undefined. Chat 42 gives
    // 1000000042.
    constexpr qint64 kLast = std::numeric_limits<qint64>::max() - kCallIdOffset;
    return chatId > kLast ? std::numeric_limits<qint64>::max() : chatId + kCallIdOffset;
}

QString contentText(const ChatMessage &message) {
    return message.content ? message.content->text() : QString();
}

} // namespace

Notifier::Notifier(Needs needs, CallManager &calls, std::unique_ptr<NotifyPlatform> platform, WindowControl &window,
                   AppLifecycle &lifecycle, const MakeTonePlayer &makePlayer)
    : _needs(needs), _calls(calls), _platform(std::move(platform)), _window(window), _lifecycle(lifecycle),
      _dingPlayer(makePlayer()), _alarmPlayer(makePlayer()) {
    connect(&_needs.chats, &ChatsModel::changed, this, &Notifier::_recount);
    // Publishes a total already at construction: `_unread` starts at -1, which no normal sum
    // equals, so even a total of 0 reaches the platform and the title.
    _recount();
}

Notifier::~Notifier() = default;

// Meant to run once per notifier, as a second run would connect every signal again and double each
// reaction. Signals are connected only after the platform's init has ended, so messages that
// arrive before that are not announced.
QCoro::Task<void> Notifier::start() {
    QPointer<Notifier> self(this);
    // The platform keeps this callback, so it holds a guarded pointer and a late tap on a
    // destroyed notifier does nothing.
    NotifyPlatform::OnTap onTap = [self](qint64 payload) {
        if (self) {
            self->tap(payload);
        }
    };
    auto starting = _platform->init(std::move(onTap));
    co_await std::move(starting);
    if (!self) {
        co_return;
    }
    connect(&_lifecycle, &AppLifecycle::changed, this, &Notifier::_onLifecycle);
    connect(&_needs.chats, &ChatsModel::incoming, this,
            [this](const ChatsModel::Message &message) { _launch(_onMessage(message)); });
    connect(&_calls, &CallManager::changed, this, &Notifier::_onCalls);
    connect(&_needs.session, &SignedInSession::changed, this, &Notifier::_onLogin);
    connect(&_needs.updates, &UpdateModel::changed, this, &Notifier::_onUpdates);
    // Takes in the status as it stands now, because the signal reports only later changes.
    _onLogin();
    auto launching = _platform->launchChat();
    const std::optional<qint64> launched = co_await std::move(launching);
    if (!self) {
        co_return;
    }
    // When the program was started from a notification, its chat goes the same way as a live tap:
    // opened at once if someone is attached, otherwise kept for `attach`.
    if (launched) {
        tap(*launched);
    }
    emit changed();
}

bool Notifier::messages() const {
    return _needs.prefs.notifyMessages();
}

// The switches live in `Prefs` alone and are read afresh for each message, so a change applies
// from the next one. The signal goes out even when the value stays the same.
void Notifier::setMessages(bool on) {
    _needs.prefs.setNotifyMessages(on);
    emit changed();
}

bool Notifier::preview() const {
    return _needs.prefs.notifyPreview();
}

void Notifier::setPreview(bool on) {
    _needs.prefs.setNotifyPreview(on);
    emit changed();
}

bool Notifier::sound() const {
    return _needs.prefs.notifySound();
}

void Notifier::setSound(bool on) {
    _needs.prefs.setNotifySound(on);
    emit changed();
}

bool Notifier::closeToTray() const {
    return _needs.prefs.closeToTray();
}

void Notifier::setCloseToTray(bool on) {
    _needs.prefs.setCloseToTray(on);
    emit changed();
}

bool Notifier::keepAlive() const {
    return _needs.prefs.keepAlive();
}

// QCoro tasks start eagerly, so `run` has already gone as far as its first suspension when it gets
// here. Counting before `_finish` is called keeps the counter balanced when the run is already
// complete and `_finish` decrements inside this very call.
void Notifier::_launch(QCoro::Task<void> run) {
    ++_running;
    startDetached(_finish(std::move(run)), kRunLabel);
}

QCoro::Task<void> Notifier::_finish(QCoro::Task<void> run) {
    QPointer<Notifier> self(this);
    try {
        co_await std::move(run);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "уведомления: %s\n", error.what());
    }
    // Reached after a failure too, so a run that threw still leaves the count. The decrement comes
    // before the signal, so a listener reading `running()` sees the run gone.
    if (self) {
        --_running;
        emit ran();
    }
}

// The alarm comes first, ahead of the message switch and the mute test, which is what lets it
// sound for a muted chat. After it the checks narrow down: known chat, messages switched on, not
// muted or a mention, and then either a sound in front or a notification away. The shared pointer
// keeps the message alive across the waits.
QCoro::Task<void> Notifier::_onMessage(std::shared_ptr<ChatMessage> message) {
    QPointer<Notifier> self(this);
    auto alarm = _alarm(message);
    co_await std::move(alarm);
    if (!self) {
        co_return;
    }
    const std::optional<ChatDto> chat = _needs.chats.byId(message->chatId);
    Prefs &prefs = _needs.prefs;
    if (!chat || !prefs.notifyMessages()) {
        co_return;
    }
    const std::optional<MeDto> &me = _needs.account.me();
    // A mention overrides the mute but not the message switch, which was tested above. One's own
    // text never counts as a mention.
    const bool mentioned =
        me && message->senderId != me->user.id && textMentionsUser(contentText(*message), me->user.username);
    if (muted(*chat, QDateTime::currentMSecsSinceEpoch()) && !mentioned) {
        co_return;
    }
    if (_foreground) {
        // In front the list shows it: a sound for another chat, never a notification.
        if (_needs.chats.visibleChatId() != chat->id && prefs.notifySound()) {
            auto sounding = _messageSound();
            co_await std::move(sounding);
        }
        co_return;
    }
    auto fetching = _needs.users.get(message->senderId);
    const std::optional<UserPublic> sender = co_await std::move(fetching);
    if (!self) {
        co_return;
    }
    const QString name = sender ? sender->displayName : kUnknownSender;
    const bool withPreview = prefs.notifyPreview();
    QString body = kNewMessage;
    if (withPreview) {
        const QString preview = message->content ? message->content->previewFor(false) : QString();
        // An empty preview, as when the message has no content, shows the lock text in place of a
        // blank body.
        body = preview.isEmpty() ? kLocked : preview;
    }
    // The prefixes are added from the inside out: a mention in a group with previews on reads
    // "sender: Вас упомянули: text", and with previews off "sender: Вас упомянули".
    if (mentioned) {
        body = withPreview ? kMentioned + QStringLiteral(": ") + body : kMentioned;
    }
    const bool group = chat->kind == QStringLiteral("group");
    if (group) {
        body = name + QStringLiteral(": ") + body;
    }
    const QString groupTitle = chat->title.value_or(QString());
    // A direct chat is titled with the sender, a group with its title, or with the generic word
    // when the title is missing or empty.
    const QString title = !group ? name : groupTitle.isEmpty() ? kGroup : groupTitle;
    // Recorded before the show is awaited, so a chat read while the show is still on its way is
    // found here and gets its cancel.
    _shown.insert(chat->id);
    // The chat id serves as notification id, so a newer message replaces the chat's older
    // notification, and as payload, so a tap names the chat.
    auto showing = _platform->show(title, body, chat->id, chat->id, false);
    co_await std::move(showing);
}

// Exceptions end here and not in the caller, so a sound that fails to load does not cost the
// message its ordinary notification.
QCoro::Task<void> Notifier::_alarm(std::shared_ptr<ChatMessage> message) {
    QPointer<Notifier> self(this);
    try {
        const QString text = contentText(*message);
        if (message->senderId == _myId() || text.isEmpty()) {
            co_return;
        }
        const std::optional<AlarmRule> rule =
            alarmHit(decodeAlarmRules(_needs.prefs.alarmRules()), _needs.account.server(), message->senderId, text);
        // Tested here and again after the sound is resolved, since a call may begin during that
        // wait; an alarm must not play into a live call.
        if (!rule || _callLive()) {
            co_return;
        }
        auto resolving = Sounds::resolve(rule->sound.value_or(QStringLiteral("siren")), false);
        const ResolvedSound sound = co_await std::move(resolving);
        if (!self || _callLive()) {
            co_return;
        }
        auto stopping = _alarmPlayer->stop();
        co_await std::move(stopping);
        if (self) {
            _alarmPlayer->play(sound.bytes, kAlarmVolume);
        }
    } catch (const std::exception &) {
        // An alarm that cannot sound is not worth an error.
    }
}

// One player is reused for all message sounds, so it is stopped before the next play. The chosen
// sound is read after that wait and follows the latest setting.
QCoro::Task<void> Notifier::_messageSound() {
    QPointer<Notifier> self(this);
    auto stopping = _dingPlayer->stop();
    co_await std::move(stopping);
    if (!self) {
        co_return;
    }
    auto resolving = Sounds::resolve(_needs.prefs.messageSound().value_or(QStringLiteral("ding")), false);
    const ResolvedSound sound = co_await std::move(resolving);
    if (self) {
        _dingPlayer->play(sound.bytes, kMessageVolume);
    }
}

void Notifier::_onLifecycle() {
    _foreground = _lifecycle.resumed();
    const std::optional<qint64> visible = _needs.chats.visibleChatId();
    // Only the chat on screen loses its notification; the others keep theirs until they are read
    // or opened. `remove` is true only for a chat in the set, so one notification is cancelled
    // once.
    if (_foreground && visible && _shown.remove(*visible)) {
        _launch(_platform->cancel(*visible));
    }
}

// Sums from scratch on every change of the chats: unread counts of 3 and 4 beside a muted chat
// with 10 give 7. Muted chats still take part in the withdrawal below.
void Notifier::_recount() {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    qint64 total = 0;
    for (const ChatDto &chat : _needs.chats.chats()) {
        if (!muted(chat, now)) {
            total += chat.unread;
        }
        // Read here or on another device: its notification goes.
        if (chat.unread == 0 && _shown.remove(chat.id)) {
            _launch(_platform->cancel(chat.id));
        }
    }
    if (total != _unread) {
        _publish(total);
    }
}

void Notifier::_publish(qint64 total) {
    // Stored before the signal, so a listener that reads `unreadTotal()` gets the new number.
    _unread = total;
    _platform->setUnread(total);
    emit changed();
}

bool Notifier::_callLive() const {
    const std::shared_ptr<CallSession> &session = _calls.session();
    // An ended session may still be held by the call manager, so its presence alone does not mean
    // a call is going on.
    return session && session->phase != CallPhase::ended;
}

qint64 Notifier::_myId() const {
    const std::optional<MeDto> &me = _needs.account.me();
    // 0 stands for no known account.
    return me ? me->user.id : 0;
}

// Follows one ringing call through repeated change signals. `_ringing` remembers the session
// already announced, and the call id comparison keeps further changes of that call from raising
// the window again. Once the session is answered, ended, replaced or gone, the ringing
// notification is withdrawn.
void Notifier::_onCalls() {
    const std::shared_ptr<CallSession> session = _calls.session();
    if (session && session->phase == CallPhase::incoming && (!_ringing || _ringing->callId != session->callId)) {
        _ringing = session;
        _window.show();
        if (!_foreground) {
            _launch(_platform->show(session->peer.displayName, session->video ? kIncomingVideo : kIncomingCall,
                          callNotificationId(session->chatId), session->chatId, true));
        }
        return;
    }
    if (!_ringing || (session == _ringing && session->phase == CallPhase::incoming)) {
        return;
    }
    // Cleared before anything is launched, so the next change signal does not handle the same end
    // again.
    const std::shared_ptr<CallSession> rang = std::exchange(_ringing, nullptr);
    const qint64 id = callNotificationId(rang->chatId);
    _launch(_platform->cancel(id));
    // The missed notice reuses the ringing notification's id, so the cancel above has to be
    // launched first; the other way round it would close the notice. A call that was answered has
    // no such end message and only loses its ringing notification.
    if (session == rang && session->endMessage == kMissedCall && !_foreground) {
        _launch(_platform->show(rang->peer.displayName, kMissedCall, id, rang->chatId, false));
    }
}

void Notifier::_onLogin() {
    const AuthStatus status = _needs.session.status();
    std::optional<QString> account;
    if (status == AuthStatus::loggedIn) {
        account = _needs.account.server() + QLatin1Char('\n') + QString::number(_myId());
    }
    // The session signal may repeat without news. Server and user id together identify the
    // account, so a switch of account counts as a change even though the status stays logged in.
    if (status == _lastStatus && account == _lastAccount) {
        return;
    }
    _lastStatus = status;
    _lastAccount = account;
    if (status != AuthStatus::loggedOut) {
        // Push and the mobile keep-alive are not part of the desktop.
        return;
    }
    // The set is emptied before the loop, which then walks the old contents while members may
    // change freely.
    for (const qint64 chatId : std::exchange(_shown, {})) {
        _launch(_platform->cancel(chatId));
    }
    _publish(0);
}

void Notifier::_onUpdates() {
    UpdateModel &updates = _needs.updates;
    const std::optional<ReleaseFile> release = updates.release();
    if (!updates.hasUpdate() || !release) {
        return;
    }
    Prefs &prefs = _needs.prefs;
    if (prefs.updateNotified() == release->version) {
        return;
    }
    // Remembered before the foreground test: a version first noticed in front is not announced
    // again later when the window is away.
    prefs.setUpdateNotified(release->version);
    // In front the update banner announces it.
    if (_foreground) {
        return;
    }
    const QString title = updates.manifest() ? updates.manifest()->title : QString();
    // Payload 0 makes a tap raise the window without opening a chat.
    _launch(_platform->show(kNewVersion + release->version, title.isEmpty() ? kTapToUpdate : title, kVersionId, 0, false));
}

void Notifier::attach(OpenChat open) {
    _openChat = std::move(open);
    if (_pendingChat) {
        // The pending chat is cleared before the callback runs, so an `attach` from inside it does
        // not open the chat twice.
        const qint64 chatId = *std::exchange(_pendingChat, std::nullopt);
        _openChat(chatId);
    }
}

void Notifier::detach() {
    _openChat = nullptr;
}

void Notifier::tap(qint64 chatId) {
    _window.show();
    // The version notice only brings the window forward.
    if (chatId <= 0) {
        return;
    }
    if (_openChat) {
        _openChat(chatId);
    } else {
        // Only the latest tap is kept; an earlier one still waiting is overwritten.
        _pendingChat = chatId;
    }
}

void Notifier::chatOpened(qint64 chatId) {
    if (_shown.remove(chatId)) {
        _launch(_platform->cancel(chatId));
    }
}

NotifyPermission Notifier::permission() const {
    return _platform->permission();
}

QCoro::Task<bool> Notifier::enable() {
    auto asking = _platform->requestPermission();
    const bool granted = co_await std::move(asking);
    if (granted) {
        // Push needs a server; on the desktop nothing more happens.
        (void)_needs.account.api();
        auto pushing = _platform->enablePush();
        (void)co_await std::move(pushing);
    }
    // Emitted after a refusal as well, so listeners can read `permission()` again.
    emit changed();
    co_return granted;
}

} // namespace tazu
