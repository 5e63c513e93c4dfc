// The chat list: loading, order, previews, read marks, mute and opening
// direct chats.

#include "app/state/chats_model.h"

#include "app/account/account_context.h"
#include "app/data/chat_message.h"
#include "app/net/api.h"
#include "app/state/client_timings.h"
#include "app/state/e2e_model.h"
#include "app/state/users_model.h"
#include "util/detached.h"
#include "util/error.h"

#include <QDateTime>
#include <QPointer>

#include <algorithm>

namespace tazu {

namespace {

const QString kDeletedPreview = QStringLiteral("Сообщение удалено");
const QString kNotOpenedPreview = QStringLiteral("🔒 Не расшифровано");
const QString kProfileUnknown = QStringLiteral("Профиль ещё не загружен");

qint64 orderKey(const ChatDto &chat) {
    // A chat without messages gets 0 and so sinks below the chats that have one.
    return chat.lastMessage ? chat.lastMessage->id : 0;
}

} // namespace

ChatsModel::ChatsModel(AccountContext &account, Needs needs, const ClientTimings &timings)
    : _account(account), _users(needs.users), _e2e(needs.e2e), _media(needs.media), _stickers(needs.stickers),
      _timings(timings), _drafts(account, needs.prefs, timings.drafts), _typing(account, timings.typing) {
    connect(&_e2e, &E2eModel::changed, this, &ChatsModel::_onE2e);
    connect(&_e2e, &E2eModel::fanOutGrew, this, &ChatsModel::_onFanOutGrew);
    // The engine keeps this callback, so it holds a guarded pointer and answers with no member
    // list once the model is destroyed.
    _e2e.setMembers([self = QPointer<ChatsModel>(this)](qint64 chatId) -> std::optional<QList<qint64>> {
        return self ? self->shownMembers(chatId) : std::nullopt;
    });
    connect(&_drafts, &ChatDrafts::changed, this, &ChatsModel::changed);
    connect(&_typing, &TypingIndicators::changed, this, &ChatsModel::changed);
}

ChatsModel::~ChatsModel() = default;

// --- Reading the list ---

qsizetype ChatsModel::_indexOf(qint64 chatId) const {
    for (qsizetype i = 0; i < _chats.size(); ++i) {
        if (_chats[i].id == chatId) {
            return i;
        }
    }
    return -1;
}

qint64 ChatsModel::_myId() const {
    return _account.signedInId();
}

std::optional<ChatDto> ChatsModel::byId(qint64 chatId) const {
    const qsizetype i = _indexOf(chatId);
    return i < 0 ? std::nullopt : std::optional<ChatDto>(_chats[i]);
}

std::optional<ChatDto> ChatsModel::directWith(qint64 userId) const {
    for (const ChatDto &chat : _chats) {
        if (!chat.isGroup() && chat.peer && chat.peer->id == userId) {
            return chat;
        }
    }
    return std::nullopt;
}

bool ChatsModel::isSaved(const std::optional<ChatDto> &chat) const {
    // The saved chat is an ordinary direct chat whose peer is the signed-in user, so nothing
    // counts as saved until the profile is loaded.
    return chat && !chat->isGroup() && chat->peer && _account.me() && chat->peer->id == _account.me()->user.id;
}

bool ChatsModel::canSend(qint64 chatId) const {
    return _e2e.ready() && _indexOf(chatId) >= 0;
}

std::optional<QString> ChatsModel::preview(qint64 chatId) const {
    const auto it = _previews.constFind(chatId);
    // An empty result means that no preview has been computed yet, which differs from a preview
    // with empty text.
    return it == _previews.cend() ? std::nullopt : std::optional<QString>(*it);
}

// --- Order ---

void ChatsModel::_replaceChat(const ChatDto &chat) {
    const qsizetype i = _indexOf(chat.id);
    if (i < 0) {
        // A chat not yet listed goes to the front. The sort that callers run afterwards is stable,
        // so among chats with equal keys it stays ahead.
        _chats.prepend(chat);
    } else {
        _chats[i] = chat;
    }
}

void ChatsModel::_sortChats() {
    std::stable_sort(_chats.begin(), _chats.end(),
                     [](const ChatDto &a, const ChatDto &b) { return orderKey(a) > orderKey(b); });
}

void ChatsModel::_bumpChat(qint64 chatId, const MessageDto &dto, bool mine) {
    const qsizetype i = _indexOf(chatId);
    if (i < 0) {
        return;
    }
    const ChatDto &chat = _chats[i];
    // With 3 unread, a message from someone else makes 4, while an own message or one in the
    // visible chat leaves 3. The visible chat's count is brought to zero by markRead, not here.
    const qint64 unread = mine || _visibleChatId == chatId ? chat.unread : chat.unread + 1;
    // Writing in a chat counts as having read it up to the own message.
    const qint64 lastReadId = mine ? dto.id : chat.lastReadId;
    // The reference points into the list: the new record must be complete before its slot is
    // overwritten, and after the sort the same slot may hold another chat.
    _replaceChat(chat.copyWith(dto, unread, lastReadId));
    _sortChats();
}

// --- Previews ---

QString ChatsModel::_previewText(const ChatMessage &message) const {
    // Deletion is tested first, so a deleted message shows the notice even if its content is still
    // held.
    if (message.deleted) {
        return kDeletedPreview;
    }
    if (!message.content) {
        return message.error.value_or(kNotOpenedPreview);
    }
    const bool mine = message.senderId == _myId();
    const QString text = message.content->previewFor(mine);
    const std::optional<ChatDto> chat = byId(message.chatId);
    // Only group chats name the author. Direct chats, system lines and chats missing from the list
    // show the bare text.
    if (!chat || !chat->isGroup() || message.content->kind() == QLatin1String("system")) {
        return text;
    }
    // The ellipsis stands in for a sender whose profile is not cached; refreshPreview replaces it
    // once the name is known.
    QString prefix = QStringLiteral("…");
    if (mine) {
        prefix = QStringLiteral("Вы");
    } else if (const std::optional<UserPublic> sender = _users.cached(message.senderId)) {
        prefix = sender->displayName;
    }
    return prefix + QStringLiteral(": ") + text;
}

// The message is taken by value because the coroutine can suspend and go on after the caller's
// record has been changed or freed.
QCoro::Task<void> ChatsModel::_updatePreview(qint64 chatId, MessageDto dto) {
    QPointer<ChatsModel> self(this);
    const Message message = co_await _decrypt(std::move(dto));
    // The model may be destroyed while the message is being opened, so no member is touched before
    // this test.
    if (!self) {
        co_return;
    }
    _previews.insert(chatId, _previewText(*message));
    emit changed();
}

void ChatsModel::_startPreview(qint64 chatId, const MessageDto &dto) {
    startDetached(_updatePreview(chatId, dto), QStringLiteral("превью чата"));
}

void ChatsModel::refreshPreview(qint64 chatId) {
    const qsizetype i = _indexOf(chatId);
    if (i >= 0 && _chats[i].lastMessage) {
        _startPreview(chatId, *_chats[i].lastMessage);
    }
}

// --- Loading ---

QCoro::Task<void> ChatsModel::load() {
    QPointer<ChatsModel> self(this);
    // Taken before the request, so that the comparison after it can tell whether the account
    // changed while the reply was on its way.
    const qint64 scope = _account.generation();
    const J reply = co_await _account.api().get(QStringLiteral("/api/chats"));
    QList<ChatDto> chats = readList<ChatDto>(reply.objList("chats"));
    // A list that comes after the account changed is the old account's.
    if (!self || _account.generation() != scope) {
        co_return;
    }
    _chats = std::move(chats);
    for (const ChatDto &chat : std::as_const(_chats)) {
        if (chat.peer) {
            // Peers enter the user cache before the previews start, since a group preview takes
            // its sender's name from there.
            _users.put(*chat.peer);
        }
    }
    _loaded = true;
    // The list is announced before its previews are ready; each preview signals again when its
    // text is done.
    emit changed();
    for (const ChatDto &chat : std::as_const(_chats)) {
        if (chat.lastMessage) {
            _startPreview(chat.id, *chat.lastMessage);
        }
    }
}

// --- Read marks and mute ---

QCoro::Task<void> ChatsModel::markRead(qint64 chatId) {
    const qsizetype i = _indexOf(chatId);
    if (i < 0) {
        co_return;
    }
    const ChatDto &chat = _chats[i];
    // A chat never opened has no thread to read from: its last message is
    // the newest the user has seen in the list, and marking up to 0 would
    // leave the server's mark (and the unread count of the next load) as it was.
    qint64 newest = chat.lastMessage ? chat.lastMessage->id : 0;
    // The thread may hold a newer message than the list record: with a last message of 40 and a
    // thread ending at 42, the mark goes to 42.
    if (const std::shared_ptr<ChatThread> thread = _existingThread(chatId)) {
        newest = std::max(newest, thread->lastServerId());
    }
    // Both conditions must hold to skip the request: a leftover unread count is still cleared and
    // reported even when the mark itself would not move.
    if (newest <= chat.lastReadId && chat.unread == 0) {
        co_return;
    }
    // The badge disappears at once, without waiting for the server. Taking the maximum keeps the
    // local mark from moving backwards.
    _chats[i] = chat.copyWith(std::nullopt, 0, std::max(newest, chat.lastReadId));
    emit changed();
    const QString path = QStringLiteral("/api/chats/%1/read").arg(chatId);
    Json body{{"upTo", newest}};
    try {
        // Nothing of the model is used after this suspension, which is why no guarded pointer is
        // needed here.
        co_await _account.api().post(path, std::move(body));
    } catch (...) {
        // The local mark stays; the next read or load sets it right.
    }
}

QCoro::Task<void> ChatsModel::mute(qint64 chatId, std::optional<std::chrono::milliseconds> duration) {
    // The server gets -1 for a mute without end, 0 to lift it, or else the moment it ends in
    // milliseconds since the epoch: a duration of 3600000 gives the current time plus one hour.
    qint64 until = -1;
    if (duration) {
        until = duration->count() == 0 ? 0 : QDateTime::currentMSecsSinceEpoch() + duration->count();
    }
    QPointer<ChatsModel> self(this);
    const qint64 scope = _account.generation();
    const QString path = QStringLiteral("/api/chats/%1/mute").arg(chatId);
    Json body{{"until", until}};
    const J reply = co_await _account.api().post(path, std::move(body));
    const ChatDto chat = ChatDto::fromJson(reply);
    if (self && _account.generation() == scope) {
        // The reply is a full chat record, so it takes the same path as a pushed one and updates
        // the order, preview and user cache too.
        onChat(chat);
    }
}

// --- Direct chats ---

QCoro::Task<qint64> ChatsModel::openDirect(UserPublic user) {
    // A direct chat already in the list is answered without a request.
    if (const std::optional<ChatDto> chat = directWith(user.id)) {
        co_return chat->id;
    }
    QPointer<ChatsModel> self(this);
    const qint64 scope = _account.generation();
    Json body{{"peerId", user.id}};
    const J reply = co_await _account.api().post(QStringLiteral("/api/chats/direct"), std::move(body));
    const ChatDto chat = ChatDto::fromJson(reply);
    if (self && _account.generation() == scope) {
        onChat(chat);
    }
    // The id comes from the reply and not from the list, so it can be returned even when the
    // record was not stored.
    co_return chat.id;
}

QCoro::Task<qint64> ChatsModel::openSaved() {
    // Tested before the profile is read below, because openDirect needs the user's own record as
    // the peer.
    if (!_account.me()) {
        throw StateError(kProfileUnknown);
    }
    co_return co_await openDirect(_account.me()->user);
}

// --- Clearing ---

void ChatsModel::clear() {
    // Requests still running are not stopped here. Those that compare the account generation, such
    // as load, drop their late results instead of filling the emptied list again.
    _chats = {};
    _drafts.clear();
    _typing.clear();
    _threads.clear();
    _threadOrder.clear();
    _previews.clear();
    // The parked messages and their order describe the same set, so they are emptied together,
    // like the threads and their order above.
    _parked.clear();
    _parkOrder.clear();
    _cancelled.clear();
    _loaded = false;
    emit changed();
}

} // namespace tazu
