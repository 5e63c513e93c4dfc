/*
 * Keeps full group records by chat id and carries out the user's group changes on the server. An
 * operation typically notes the account's generation, sends its request, and touches local state
 * only if the model and that generation are still current when the reply arrives. Replies that are
 * full records go through _cacheAnswer(), which uses request stamps to drop outdated ones; replies
 * that are plain chats go to the chats model. Where a change is announced, the order matters:
 * notes about removal, leaving or a ban go out before the request, notes about creation, renaming
 * or new members after it.
 */
#include "app/state/groups_model.h"

#include "app/account/account_context.h"
#include "app/data/chat_message.h"
#include "app/net/api.h"
#include "app/net/frame_router.h"
#include "app/state/chats_model.h"
#include "app/state/e2e_model.h"
#include "app/state/users_model.h"
#include "protocol/api_error.h"
#include "protocol/group_rules.h"
#include "protocol/incoming_frames.h"
#include "protocol/json_write.h"
#include "util/detached.h"
#include "util/error.h"

#include <QPointer>
#include <QStringList>

namespace tazu {

namespace {

// Labels the failures that _system() reports.
const QString kSystemNote = QStringLiteral("служебное сообщение");

QString groupPath(qint64 chatId) {
    return QStringLiteral("/api/groups/%1").arg(chatId);
}

// For chat 5 and user 7 this gives /api/groups/5/members/7; silence() and setRole() append their
// own last segment.
QString memberPath(qint64 chatId, qint64 userId) {
    return QStringLiteral("/api/groups/%1/members/%2").arg(chatId).arg(userId);
}

// The background reload of a chat update: its errors mean nothing to anyone.
QCoro::Task<void> quietly(QCoro::Task<GroupDto> task) {
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

// Work that outlived its model or its account must not touch the next one's state.
bool current(const QPointer<GroupsModel> &self, const AccountContext &account, qint64 scope) {
    // self is tested first, so a destroyed model ends the check. Callers hold the account in a
    // local reference, because reading _account after a suspension would go through a model that
    // may be gone.
    return self && account.generation() == scope;
}

} // namespace

GroupsModel::GroupsModel(AccountContext &account, ChatsModel &chats, UsersModel &users, E2eModel &e2e)
    : _account(account), _chats(chats), _users(users), _e2e(e2e) {}

// Gives a copy, so a later change of the cache does not reach the caller; empty when no record is
// cached.
std::optional<GroupDto> GroupsModel::info(qint64 chatId) const {
    const auto it = _groups.constFind(chatId);
    return it == _groups.cend() ? std::nullopt : std::optional<GroupDto>(*it);
}

QString GroupsModel::me() const {
    return _account.me() ? _account.me()->user.displayName : QString();
}

// --- Cache ---

QCoro::Task<GroupDto> GroupsModel::load(qint64 chatId) {
    QPointer<GroupsModel> self(this);
    const AccountContext &account = _account;
    const qint64 scope = account.generation();
    // Stamped before the request leaves, so the order of asking, not of answering, decides which
    // record stays.
    const quint64 asked = _asking();
    const J reply = co_await _account.api().get(groupPath(chatId));
    const GroupDto group = GroupDto::fromJson(reply);
    if (current(self, account, scope)) {
        // Read before _cacheAnswer(), which would insert the record and make every load look like
        // a repeat.
        const bool known = _groups.contains(chatId);
        QList<UserPublic> users;
        users.reserve(group.members.size());
        for (const GroupMemberDto &member : group.members) {
            users.append(member.user);
        }
        // The users go in before the record, because caching emits changed() and listeners may
        // look the members up straight away.
        _users.putAll(users);
        _cacheAnswer(chatId, asked, group);
        if (!known) {
            // Sender names of the preview are known now.
            _chats.refreshPreview(chatId);
        }
    }
    // The caller gets this reply even when the account has changed or a newer record kept it out
    // of the cache.
    co_return group;
}

// Takes no stamp and skips the order check, so it overwrites whatever is cached, and the next
// accepted answer overwrites it in turn.
void GroupsModel::remember(const GroupDto &group) {
    _cache(group.id, group);
}

void GroupsModel::onChat(const ChatDto &chat) {
    if (!chat.isGroup()) {
        return;
    }
    const auto it = _groups.find(chat.id);
    // Patches the cached record at once, so listeners see the new settings before the reload below
    // answers. An update without a title keeps the cached one.
    if (it != _groups.end()) {
        *it = it->copyWith(chat.title.value_or(it->title), chat.about, chat.face, chat.policy, chat.invite,
                           !chat.invite.has_value());
        emit changed();
    }
    // Members and roles are only in the full record.
    quietly(load(chat.id));
}

// The handler captures this, so the model must still exist whenever the router delivers the frame.
void GroupsModel::routeFrames(FrameRouter &router) {
    router.on(QStringLiteral("chat_gone"), [this](J frame) -> QCoro::Task<void> {
        co_await onGone(ChatGoneFrame::fromJson(frame).chatId);
    });
}

// Reached both from the server's frame and from leave(), so it may run for a chat already removed;
// removing a missing record does nothing. It has no suspension point and finishes within the call.
QCoro::Task<void> GroupsModel::onGone(qint64 chatId) {
    _groups.remove(chatId);
    // Its members' devices must be asked for afresh should the chat come back.
    _e2e.forgetDevices(chatId);
    _chats.onGone(chatId);
    emit changed();
    co_return;
}

void GroupsModel::clear() {
    // The stamps are left alone. They only grow, so if a chat's last answer was stamped 12, the
    // next account's requests start at 13 or above and are not taken for old ones.
    _groups.clear();
    emit changed();
}

// --- Operations ---

QCoro::Task<qint64> GroupsModel::create(QString title, QList<UserPublic> members) {
    // A bad title throws here, before any request is made. The trimmed form is used for both the
    // request and the note.
    const QString clean = _checkedTitle(title);
    CreateGroupRequest request{clean, {}};
    for (const UserPublic &user : members) {
        request.memberIds.append(user.id);
    }
    QPointer<GroupsModel> self(this);
    const AccountContext &account = _account;
    const qint64 scope = account.generation();
    const J reply = co_await _account.api().post(QStringLiteral("/api/groups"), request.toJson());
    const ChatDto chat = ChatDto::fromJson(reply);
    if (current(self, account, scope)) {
        // The chats model learns of the chat before the note is sent into it.
        _chats.onChat(chat);
        co_await _system(chat.id, me() + QStringLiteral(" создаёт группу «") + clean + QStringLiteral("»"));
    }
    // The group exists on the server by now, so its id is returned even if the account changed and
    // nothing was recorded locally.
    co_return chat.id;
}

QCoro::Task<qint64> GroupsModel::join(QString token) {
    QPointer<GroupsModel> self(this);
    const AccountContext &account = _account;
    const qint64 scope = account.generation();
    Json body{{"token", jsonValue(token)}};
    const J reply = co_await _account.api().post(QStringLiteral("/api/groups/join"), std::move(body));
    const ChatDto chat = ChatDto::fromJson(reply);
    // Unlike create(), joining sends no note to the group.
    if (current(self, account, scope)) {
        _chats.onChat(chat);
    }
    co_return chat.id;
}

QCoro::Task<ChatDto> GroupsModel::configure(qint64 chatId, Json changes) {
    QPointer<GroupsModel> self(this);
    const AccountContext &account = _account;
    const qint64 scope = account.generation();
    const J reply = co_await _account.api().patch(groupPath(chatId), std::move(changes));
    const ChatDto chat = ChatDto::fromJson(reply);
    // The reply is a chat rather than a full record, so it goes to the chats model and not into
    // the cache here.
    if (current(self, account, scope)) {
        _chats.onChat(chat);
    }
    co_return chat;
}

QCoro::Task<void> GroupsModel::rename(qint64 chatId, QString title) {
    const QString clean = _checkedTitle(title);
    QPointer<GroupsModel> self(this);
    const AccountContext &account = _account;
    const qint64 scope = account.generation();
    Json body{{"title", jsonValue(clean)}};
    const J reply = co_await _account.api().patch(groupPath(chatId), std::move(body));
    const ChatDto chat = ChatDto::fromJson(reply);
    if (current(self, account, scope)) {
        _chats.onChat(chat);
        // A failed note does not fail the rename, since _system() swallows its errors.
        co_await _system(chatId, me() + QStringLiteral(" меняет название группы на «") + clean + QStringLiteral("»"));
    }
}

QCoro::Task<void> GroupsModel::addMembers(qint64 chatId, QList<UserPublic> users) {
    QList<qint64> ids;
    QStringList names;
    // Ids for the request and names for the note are collected in the same order.
    for (const UserPublic &user : users) {
        ids.append(user.id);
        names.append(user.displayName);
    }
    QPointer<GroupsModel> self(this);
    const AccountContext &account = _account;
    const qint64 scope = account.generation();
    Json body{{"userIds", jsonIntList(ids)}};
    const quint64 asked = _asking();
    const J reply = co_await _account.api().post(groupPath(chatId) + QStringLiteral("/members"), std::move(body));
    const GroupDto group = GroupDto::fromJson(reply);
    if (current(self, account, scope)) {
        // The chat's known devices no longer match its members. They are dropped before
        // _cacheAnswer() emits changed(), so listeners do not act on the old ones.
        _e2e.forgetDevices(chatId);
        _cacheAnswer(chatId, asked, group);
        // Sent last, when the new people are already members; a refused request throws earlier and
        // leaves no note.
        co_await _system(chatId, me() + QStringLiteral(" добавляет в группу: ") + names.join(QStringLiteral(", ")));
    }
}

QCoro::Task<void> GroupsModel::removeMember(qint64 chatId, UserPublic user) {
    // Refused before the note: without a server nothing is removed.
    (void)_account.api();
    QPointer<GroupsModel> self(this);
    const AccountContext &account = _account;
    const qint64 scope = account.generation();
    // The note goes first, so the member still receives it.
    co_await _system(chatId, me() + QStringLiteral(" удаляет из группы: ") + user.displayName);
    // The account may have changed while the note was being sent, and the removal must not go out
    // under the next one.
    if (!current(self, account, scope)) {
        co_return;
    }
    co_await _account.api().del(memberPath(chatId, user.id));
    if (current(self, account, scope)) {
        _e2e.forgetDevices(chatId);
        // The reply to the removal is not used, so the new member list is fetched under a fresh
        // stamp.
        co_await load(chatId);
    }
}

QCoro::Task<void> GroupsModel::leave(qint64 chatId) {
    (void)_account.api();
    QPointer<GroupsModel> self(this);
    const AccountContext &account = _account;
    const qint64 scope = account.generation();
    // Sent while the user still belongs to the group. If the note fails, leaving goes ahead all
    // the same.
    co_await _system(chatId, me() + QStringLiteral(" выходит из группы"));
    if (!current(self, account, scope)) {
        co_return;
    }
    // Read after the check above, so it is still the id of the account that asked to leave.
    const qint64 myId = _account.signedInId();
    co_await _account.api().del(memberPath(chatId, myId));
    if (current(self, account, scope)) {
        // Tidies up at once instead of waiting for the server's chat_gone frame.
        co_await onGone(chatId);
    }
}

QCoro::Task<void> GroupsModel::ban(qint64 chatId, UserPublic user) {
    (void)_account.api();
    QPointer<GroupsModel> self(this);
    const AccountContext &account = _account;
    const qint64 scope = account.generation();
    co_await _system(chatId, me() + QStringLiteral(" блокирует в группе: ") + user.displayName);
    if (!current(self, account, scope)) {
        co_return;
    }
    Json body{{"userId", user.id}};
    // Taken after the note rather than at the top: a load asked for while the note was on its way
    // gets a lower stamp and cannot overwrite this answer.
    const quint64 asked = _asking();
    const J reply = co_await _account.api().post(groupPath(chatId) + QStringLiteral("/bans"), std::move(body));
    // Only a reply that is a record replaces the cached one.
    const std::optional<GroupDto> group =
        reply.has("id") ? std::optional<GroupDto>(GroupDto::fromJson(reply)) : std::nullopt;
    if (current(self, account, scope)) {
        _e2e.forgetDevices(chatId);
        if (group) {
            _cacheAnswer(chatId, asked, *group);
        } else {
            // The cached record stays as it was, but listeners are still told that the ban went
            // through.
            emit changed();
        }
    }
}

QCoro::Task<void> GroupsModel::unban(qint64 chatId, qint64 userId) {
    const quint64 asked = _asking();
    // The request starts here, and _takeRecord() reads the generation before anything suspends, so
    // both belong to the same account.
    QCoro::Task<J> request = _account.api().del(groupPath(chatId) + QStringLiteral("/bans/%1").arg(userId));
    co_await _takeRecord(chatId, asked, std::move(request));
}

QCoro::Task<void> GroupsModel::silence(qint64 chatId, qint64 userId, qint64 until) {
    Json body{{"until", until}};
    // Stamp first, then request, then _takeRecord(), as in unban(); no note is sent to the group.
    const quint64 asked = _asking();
    QCoro::Task<J> request =
        _account.api().post(memberPath(chatId, userId) + QStringLiteral("/silence"), std::move(body));
    co_await _takeRecord(chatId, asked, std::move(request));
}

QCoro::Task<void> GroupsModel::setRole(qint64 chatId, qint64 userId, QString role) {
    Json body{{"role", jsonValue(role)}};
    const quint64 asked = _asking();
    QCoro::Task<J> request = _account.api().post(memberPath(chatId, userId) + QStringLiteral("/role"), std::move(body));
    co_await _takeRecord(chatId, asked, std::move(request));
}

// --- Helpers ---

QString GroupsModel::_checkedTitle(const QString &title) {
    // The title is checked as typed and trimmed only afterwards. The failure takes the form of a
    // server refusal, so callers need one error path for both.
    if (const std::optional<QString> error = GroupRules::checkTitle(title)) {
        throw ApiError(400, QStringLiteral("bad_request"), *error);
    }
    return title.trimmed();
}

void GroupsModel::_cache(qint64 chatId, const GroupDto &group) {
    _groups.insert(chatId, group);
    emit changed();
}

quint64 GroupsModel::_asking() {
    // Incremented before use, so the first stamp is 1 and stays above the 0 of a chat that has had
    // no answer yet.
    return ++_lastAsked;
}

void GroupsModel::_cacheAnswer(qint64 chatId, quint64 asked, const GroupDto &group) {
    // The lookup creates a missing entry as 0, which lets a chat's first answer through.
    quint64 &answered = _answered[chatId];
    // If a load is stamped 4 and a role change 5, and the change answers first, answered becomes 5
    // and the late load is dropped because 4 is less than 5.
    if (asked < answered) {
        return;
    }
    answered = asked;
    _cache(chatId, group);
}

QCoro::Task<void> GroupsModel::_takeRecord(qint64 chatId, quint64 asked, QCoro::Task<J> request) {
    QPointer<GroupsModel> self(this);
    const AccountContext &account = _account;
    const qint64 scope = account.generation();
    // A refusal or an unreadable reply throws to the operation's caller and leaves cache and
    // stamps as they were.
    const J reply = co_await std::move(request);
    const GroupDto group = GroupDto::fromJson(reply);
    if (current(self, account, scope)) {
        _cacheAnswer(chatId, asked, group);
    }
}

// Lets no failure out, so callers carry on with their change whether or not the note arrived.
QCoro::Task<void> GroupsModel::_system(qint64 chatId, QString text) {
    try {
        const ChatsModel::Message note = co_await _chats.sendSystem(chatId, std::move(text));
        // A failed send is the note's status, not an error.
        if (note && note->status == MsgStatus::failed) {
            // Thrown only to reach the handler below, so a note marked failed is reported the same
            // way as a send that threw.
            throw StateError(note->error.value_or(QString()));
        }
    } catch (...) {
        reportDetachedFailure(kSystemNote, std::current_exception());
    }
}

} // namespace tazu
