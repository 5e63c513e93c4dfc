/*
 * Serves the group routes. A handler authenticates the caller, resolves the group and the caller's
 * rights through _group or _managed, writes to the stores, sends frames and replies; _create and
 * _join have no group in their path and find their chat in other ways. Writes that belong together
 * share a transaction, and frames go out after its commit because Fanout reads the stores again.
 * Removal, leaving and the ban of a member meet in _remove, which also settles who owns the group
 * afterwards.
 */
#include "api/group_endpoints.h"

#include "api/api_errors.h"
#include "api/chat_access.h"
#include "api/chat_writer.h"
#include "api/fanout.h"
#include "api/group_input.h"
#include "api/group_rights.h"
#include "api/group_writer.h"
#include "api/server_context.h"
#include "auth/authenticator.h"
#include "auth/secrets.h"
#include "clock.h"
#include "http/router.h"
#include "protocol/media_id.h"
#include "store/database.h"
#include "store/group_store.h"
#include "store/message_store.h"
#include "store/user_store.h"

#include <QSet>

namespace tazu::server {

namespace {

// Counts the owner too. The refusal texts in _create and _checkRoom spell out 500, so they have to
// change together with this number.
constexpr qsizetype kMaxMembers = 500;
// _join looks a token up only if isMediaId accepts it, so an invite made from this many bytes has
// to keep that form, or its link would be refused.
constexpr int kInviteBytes = 16;
// GroupRights and GroupWriter compare member roles with the same words as literals, so a new
// spelling here has to be carried over there.
const QString kOwner = QStringLiteral("owner");
const QString kAdmin = QStringLiteral("admin");
const QString kMember = QStringLiteral("member");

ApiError notAllowed() {
    return errors::forbidden(QStringLiteral("Недостаточно прав в группе"));
}

ApiError unknownUser() {
    return errors::notFound(QStringLiteral("Пользователь не найден"));
}

// A key outside this list makes _patch refuse the whole request, so a new setting needs an entry
// here besides its own check and store call.
const QStringList &patchKeys() {
    static const QStringList keys{QStringLiteral("title"), QStringLiteral("about"), QStringLiteral("face"),
                                  QStringLiteral("policy"), QStringLiteral("invite")};
    return keys;
}

} // namespace

void GroupEndpoints::install(Router &router) {
    // Path arguments are read back by position: idArg(0) is the group and idArg(1) the user, so
    // reordering a path changes which id a handler takes. The registered lambda keeps this, so the
    // object must live as long as the router may call it.
    const auto add = [&](const char *method, const char *path, Reply (GroupEndpoints::*handler)(Call &)) {
        router.add(QString::fromLatin1(method), QString::fromLatin1(path),
                   [this, handler](Call &call) { return (this->*handler)(call); });
    };
    add("GET", "/api/groups/{}", &GroupEndpoints::_get);
    add("POST", "/api/groups", &GroupEndpoints::_create);
    add("POST", "/api/groups/join", &GroupEndpoints::_join);
    add("PATCH", "/api/groups/{}", &GroupEndpoints::_patch);
    add("POST", "/api/groups/{}/members", &GroupEndpoints::_addMembers);
    add("DELETE", "/api/groups/{}/members/{}", &GroupEndpoints::_removeMember);
    add("POST", "/api/groups/{}/bans", &GroupEndpoints::_ban);
    add("DELETE", "/api/groups/{}/bans/{}", &GroupEndpoints::_unban);
    add("POST", "/api/groups/{}/members/{}/silence", &GroupEndpoints::_silence);
    add("POST", "/api/groups/{}/members/{}/role", &GroupEndpoints::_role);
}

// The kind of chat is settled before membership, so the id of a direct chat reads as not found
// even to someone who takes part in it.
Membership GroupEndpoints::_group(Call &call, const Caller &caller) {
    const qint64 chatId = call.idArg(0);
    const auto chat = _ctx.chats.byId(chatId);
    if (!chat || !chat->isGroup()) {
        throw errors::notFound(QStringLiteral("Группа не найдена"));
    }
    return ChatAccess::require(_ctx.chats, chatId, caller.userId);
}

// Membership is checked first, so this refusal reaches only those who are in the group but do not
// manage it.
Membership GroupEndpoints::_managed(Call &call, const Caller &caller) {
    Membership access = _group(call, caller);
    if (!GroupRights::manages(access.member)) {
        throw notAllowed();
    }
    return access;
}

// Loads the chat again, so the reply shows what the handler has just stored. The group must still
// exist at this point; _removeMember, which may dissolve it, answers with a plain ok instead.
Reply GroupEndpoints::_groupReply(qint64 chatId, qint64 viewerUserId) {
    return Reply::json(_ctx.groupWriter.group(*_ctx.chats.byId(chatId), viewerUserId));
}

// Used for changes that matter only to the owner and the admins, such as a ban of someone outside
// the group.
QList<qint64> GroupEndpoints::_managers(qint64 chatId) {
    QList<qint64> ids;
    for (const auto &member : _ctx.chats.members(chatId)) {
        if (GroupRights::manages(member)) {
            ids.append(member.userId);
        }
    }
    return ids;
}

void GroupEndpoints::_toManagers(qint64 chatId) {
    _ctx.fanout.chat(chatId, _managers(chatId));
}

// Called before the new rows are added, so the current count and the newcomers are summed: 498
// members and 2 joining make 500 and pass, 3 joining make 501 and are refused.
void GroupEndpoints::_checkRoom(qint64 chatId, qsizetype joining) {
    if (_ctx.chats.memberIds(chatId).size() + joining > kMaxMembers) {
        throw errors::badRequest(QStringLiteral("В группе может быть не больше 500 участников"));
    }
}

Reply GroupEndpoints::_get(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    const Membership access = _group(call, caller);
    return _groupReply(access.chat.id, caller.userId);
}

Reply GroupEndpoints::_create(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    const J body = call.body();
    const QString title = GroupInput::title(body.str("title"));
    QList<qint64> others;
    // The caller and repeats are dropped before the user lookup: for caller 7, the list [7, 9, 9,
    // 12] leaves [9, 12].
    for (const qint64 id : body.intList("memberIds")) {
        if (id == caller.userId || others.contains(id)) {
            continue;
        }
        if (id <= 0 || !_ctx.users.byId(id)) {
            throw errors::badField(QStringLiteral("memberIds"));
        }
        others.append(id);
    }
    // The added one is the creator, so 499 others fill the group and 500 are refused.
    if (others.size() + 1 > kMaxMembers) {
        throw errors::badRequest(QStringLiteral("В группе может быть не больше 500 участников"));
    }
    const qint64 now = nowMs();
    // The group and its member rows are committed together, so the group does not appear without
    // its owner.
    Database::Transaction tx(_ctx.db);
    const qint64 chatId = _ctx.groups.create(title, caller.userId, now);
    // Marks where a newcomer's view of the messages begins. If the last issued id is 120, the
    // history upload accepts this member's records from message 121 on.
    const qint64 seenFrom = _ctx.messages.lastIssuedId();
    _ctx.groups.addMember(chatId, caller.userId, kOwner, now, seenFrom);
    for (const qint64 id : others) {
        _ctx.groups.addMember(chatId, id, kMember, now, seenFrom);
    }
    tx.commit();
    _ctx.fanout.chatToMembers(chatId);
    return Reply::json(_ctx.chatWriter.chat(*_ctx.chats.byId(chatId), caller));
}

Reply GroupEndpoints::_join(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    const QString token = call.body().str("token");
    // A malformed token is not looked up and ends in the same refusal as an unknown one.
    const auto chatId = isMediaId(token) ? _ctx.groups.byInvite(token) : std::nullopt;
    if (!chatId) {
        throw errors::notFound(QStringLiteral("Ссылка на группу не действует"));
    }
    // Tested ahead of the membership, so holding a valid link does not bring a banned user back
    // before _unban.
    if (_ctx.groups.isBanned(*chatId, caller.userId)) {
        throw errors::forbidden(QStringLiteral("Вас заблокировали в этой группе"));
    }
    // Opening the link again as a member adds no row and sends no frames; the chat record is still
    // returned.
    if (!_ctx.chats.isMember(*chatId, caller.userId)) {
        _checkRoom(*chatId, 1);
        _ctx.groups.addMember(*chatId, caller.userId, kMember, nowMs(), _ctx.messages.lastIssuedId());
        _ctx.fanout.chatToMembers(*chatId);
    }
    return Reply::json(_ctx.chatWriter.chat(*_ctx.chats.byId(*chatId), caller));
}

Reply GroupEndpoints::_patch(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    const J body = call.body();
    // One unknown key refuses the request before the group is looked up, so a misspelt setting is
    // reported rather than ignored.
    for (const auto &[key, value] : body.map().items()) {
        if (!patchKeys().contains(QString::fromStdString(key))) {
            throw errors::badField(QString::fromStdString(key));
        }
    }
    const Membership access = _managed(call, caller);
    const qint64 chatId = access.chat.id;

    // Every value is checked before anything is stored.
    const auto title = body.has("title") ? std::optional(GroupInput::title(body.str("title"))) : std::nullopt;
    const auto about = body.has("about") ? std::optional(GroupInput::about(body.str("about"))) : std::nullopt;
    // The outer optional tells whether the key was sent, the inner one holds the new value. An
    // empty outer leaves the stored look alone, while a set outer with an empty inner clears it,
    // as when GroupInput::face finds only defaults. Policy and invite below work the same way, so
    // flattening the two levels would lose the difference between keeping and clearing.
    std::optional<std::optional<QString>> face;
    if (const auto raw = body.raw("face")) {
        face = GroupInput::face(*raw, _ctx.media);
    }
    std::optional<std::optional<QString>> policy;
    if (body.has("policy")) {
        policy = GroupInput::policy(body.obj("policy").map());
    }
    std::optional<std::optional<QString>> invite;
    if (const auto raw = body.raw("invite")) {
        // The word rotate puts a new token in place of the current one. With true an existing link
        // is kept and a token is used only where there was none, so repeating the request does not
        // break links already shared; false clears the link.
        if (*raw == "rotate") {
            invite = randomHex(kInviteBytes);
        } else if (raw->is_boolean()) {
            invite = raw->get<bool>() ? std::optional(access.chat.invite.value_or(randomHex(kInviteBytes)))
                                      : std::nullopt;
        } else {
            throw errors::badField(QStringLiteral("invite"));
        }
    }

    // The changes of one request are committed together, and the members then get one frame with
    // the result instead of one per setting.
    Database::Transaction tx(_ctx.db);
    if (title) {
        _ctx.groups.setTitle(chatId, *title);
    }
    if (about) {
        _ctx.groups.setAbout(chatId, *about);
    }
    if (face) {
        _ctx.groups.setFace(chatId, *face);
    }
    if (policy) {
        _ctx.groups.setPolicy(chatId, *policy);
    }
    if (invite) {
        _ctx.groups.setInvite(chatId, *invite);
    }
    tx.commit();
    _ctx.fanout.chatToMembers(chatId);
    return Reply::json(_ctx.chatWriter.chat(*_ctx.chats.byId(chatId), caller));
}

Reply GroupEndpoints::_addMembers(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    const QList<qint64> userIds = call.body().intList("userIds");
    const Membership access = _managed(call, caller);
    const qint64 chatId = access.chat.id;
    QList<qint64> joining;
    // One unknown or banned id refuses the whole request, because nothing is stored until the loop
    // is through. Members and repeats are skipped: with 9 already in the group, [9, 12, 12] leaves
    // only 12 joining.
    for (const qint64 id : userIds) {
        if (id <= 0 || !_ctx.users.byId(id)) {
            throw unknownUser();
        }
        if (_ctx.groups.isBanned(chatId, id)) {
            throw errors::conflict(QStringLiteral("Пользователь заблокирован в группе — сначала снимите блок"));
        }
        if (!joining.contains(id) && !_ctx.chats.isMember(chatId, id)) {
            joining.append(id);
        }
    }
    // When nobody is new, the room check, the writes and the frames are skipped, and the reply is
    // the group as it stands.
    if (!joining.isEmpty()) {
        _checkRoom(chatId, joining.size());
        const qint64 now = nowMs();
        const qint64 seenFrom = _ctx.messages.lastIssuedId();
        Database::Transaction tx(_ctx.db);
        for (const qint64 id : joining) {
            _ctx.groups.addMember(chatId, id, kMember, now, seenFrom);
        }
        tx.commit();
        _ctx.fanout.chatToMembers(chatId);
    }
    return _groupReply(chatId, caller.userId);
}

// The removal and the handover or dissolution that follows from it share one transaction, so a
// group with members is not committed without an owner.
void GroupEndpoints::_remove(qint64 chatId, qint64 userId) {
    Database::Transaction tx(_ctx.db);
    // Read before the row is removed, since afterwards the role that tells a leaving owner apart
    // is gone.
    const auto leaving = _ctx.chats.member(chatId, userId);
    _ctx.groups.removeMember(chatId, userId);
    const QList<MemberRow> rest = _ctx.chats.members(chatId);
    if (rest.isEmpty()) {
        _ctx.messages.eraseChat(chatId);
        _ctx.groups.dissolve(chatId);
    } else if (leaving && GroupRights::owns(*leaving)) {
        // The oldest admin takes over, else the oldest member.
        const auto admin = std::find_if(rest.cbegin(), rest.cend(),
                                        [](const MemberRow &m) { return m.role == QLatin1String("admin"); });
        // This relies on members() returning rows in join order. With member 4, admin 9 and admin
        // 11 in that order, 9 becomes the owner; without the admins it would be 4.
        _ctx.groups.setRole(chatId, admin != rest.cend() ? admin->userId : rest.first().userId, kOwner);
    }
    tx.commit();
    // The removed user is no longer among the members, so chatToMembers would not reach them and
    // this frame is addressed by user id.
    _ctx.fanout.chatGone(chatId, userId);
    if (!rest.isEmpty()) {
        _ctx.fanout.chatToMembers(chatId);
    }
}

Reply GroupEndpoints::_removeMember(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    const qint64 userId = call.idArg(1);
    const Membership access = _group(call, caller);
    // Leaving needs no right, for the owner as well; only taking out somebody else passes through
    // the checks below.
    if (userId != caller.userId) {
        if (!GroupRights::manages(access.member)) {
            throw notAllowed();
        }
        const auto target = _ctx.chats.member(access.chat.id, userId);
        if (!target) {
            throw errors::notFound(QStringLiteral("Пользователь не состоит в группе"));
        }
        if (!GroupRights::mayModerate(access.member, *target)) {
            throw notAllowed();
        }
    }
    _remove(access.chat.id, userId);
    return Reply::ok();
}

Reply GroupEndpoints::_ban(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    const qint64 userId = call.body().integer("userId");
    const Membership access = _managed(call, caller);
    const qint64 chatId = access.chat.id;
    if (userId <= 0 || !_ctx.users.byId(userId)) {
        throw unknownUser();
    }
    // The user need not be in the group. An outsider has no role to compare, so any manager may
    // ban them ahead of a join.
    const auto target = _ctx.chats.member(chatId, userId);
    if (target && !GroupRights::mayModerate(access.member, *target)) {
        throw notAllowed();
    }
    _ctx.groups.ban(chatId, userId, nowMs());
    // The caller stays in the group, since mayModerate refuses one's own id. _remove therefore
    // leaves at least one member, and the reply below still finds the group.
    if (target) {
        _remove(chatId, userId); // the members' frames carry the new ban list too
    } else {
        // Membership has not changed here, so only those who may see the ban list are told.
        _toManagers(chatId);
    }
    return _groupReply(chatId, caller.userId);
}

Reply GroupEndpoints::_unban(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    const qint64 userId = call.idArg(1);
    const Membership access = _managed(call, caller);
    _ctx.groups.unban(access.chat.id, userId);
    _toManagers(access.chat.id);
    return _groupReply(access.chat.id, caller.userId);
}

Reply GroupEndpoints::_silence(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    const qint64 userId = call.idArg(1);
    const qint64 until = call.body().integer("until");
    const Membership access = _managed(call, caller);
    const auto target = _ctx.chats.member(access.chat.id, userId);
    if (!target) {
        throw errors::notFound(QStringLiteral("Пользователь не состоит в группе"));
    }
    if (!GroupRights::mayModerate(access.member, *target)) {
        throw notAllowed();
    }
    // Zero lifts the silence; another value must lie in the future. At time 1000, an until of 1000
    // is refused and 1001 is accepted.
    if (until != 0 && until <= nowMs()) {
        throw errors::badField(QStringLiteral("until"));
    }
    _ctx.groups.setSilenced(access.chat.id, userId, until);
    _ctx.fanout.chatToMembers(access.chat.id);
    return _groupReply(access.chat.id, caller.userId);
}

Reply GroupEndpoints::_role(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    const qint64 userId = call.idArg(1);
    const QString role = call.body().str("role");
    const Membership access = _group(call, caller);
    // Asks for the owner rather than a manager, so admins cannot raise or lower one another.
    if (!GroupRights::owns(access.member)) {
        throw notAllowed();
    }
    // The owner role is not accepted, so a group changes hands in _remove, when its owner leaves,
    // and not through this route.
    if (role != kAdmin && role != kMember) {
        throw errors::badField(QStringLiteral("role"));
    }
    const auto target = _ctx.chats.member(access.chat.id, userId);
    if (!target) {
        throw errors::notFound(QStringLiteral("Пользователь не состоит в группе"));
    }
    if (userId == caller.userId || GroupRights::owns(*target)) {
        throw errors::badRequest(QStringLiteral("Эту роль изменить нельзя"));
    }
    _ctx.groups.setRole(access.chat.id, userId, role);
    _ctx.fanout.chatToMembers(access.chat.id);
    return _groupReply(access.chat.id, caller.userId);
}

} // namespace tazu::server
