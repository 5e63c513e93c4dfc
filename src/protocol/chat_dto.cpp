#include "protocol/chat_dto.h"

#include "protocol/group_rules.h"
#include "protocol/json_write.h"

#include <QDateTime>

namespace tazu {

namespace {

Json unlessZero(qint64 n) {
    return n != 0 ? Json(n) : Json();
}

} // namespace

ChatDto ChatDto::fromJson(const J &j) {
    ChatDto c;
    c.id = j.integer("id");
    c.kind = j.str("kind");
    c.memberIds = j.intList("memberIds");
    if (const auto peer = j.objOrNull("peer")) {
        c.peer = UserPublic::fromJson(*peer);
    }
    if (const auto last = j.objOrNull("lastMessage")) {
        c.lastMessage = MessageDto::fromJson(*last);
    }
    c.unread = j.intOrNull("unread").value_or(0);
    c.lastReadId = j.intOrNull("lastReadId").value_or(0);
    c.peerLastReadId = j.intOrNull("peerLastReadId").value_or(0);
    c.title = j.strOrNull("title");
    c.mutedUntil = j.intOrNull("mutedUntil").value_or(0);
    c.myRole = j.strOrNull("myRole");
    c.about = j.strOrNull("about").value_or(QString());
    c.face = GroupFace::readOrEmpty(j.raw("face"));
    c.policy = GroupPolicy::readOrDefault(j.raw("policy"));
    c.invite = j.strOrNull("invite");
    c.silencedUntil = j.intOrNull("silencedUntil").value_or(0);
    return c;
}

Json ChatDto::toJson() const {
    return compact(Json{
        {"id", id},
        {"kind", jsonValue(kind)},
        {"memberIds", jsonIntList(memberIds)},
        {"peer", peer ? peer->toJson() : Json()},
        {"lastMessage", lastMessage ? lastMessage->toJson() : Json()},
        {"unread", unread},
        {"lastReadId", lastReadId},
        {"peerLastReadId", peerLastReadId},
        {"title", jsonValue(title)},
        {"mutedUntil", unlessZero(mutedUntil)},
        {"myRole", jsonValue(myRole)},
        {"about", about.isEmpty() ? Json() : jsonValue(about)},
        {"face", face.isEmpty() ? Json() : face.toJson()},
        {"policy", policy.isDefault() ? Json() : policy.toJson()},
        {"invite", jsonValue(invite)},
        {"silencedUntil", unlessZero(silencedUntil)},
    });
}

bool ChatDto::isGroup() const {
    return kind == QLatin1String("group");
}

bool ChatDto::iCanManage() const {
    return myRole && GroupRole::canManage(*myRole);
}

bool ChatDto::rulesBindMe() const {
    return isGroup() && !iCanManage();
}

bool ChatDto::isMuted() const {
    return QDateTime::currentMSecsSinceEpoch() < mutedUntil;
}

bool ChatDto::canPost() const {
    return canPostAt(QDateTime::currentMSecsSinceEpoch());
}

bool ChatDto::canPostAt(qint64 nowMs) const {
    if (!rulesBindMe()) {
        return true;
    }
    return nowMs >= silencedUntil && !policy.adminsOnly();
}

ChatDto ChatDto::copyWith(std::optional<MessageDto> newLastMessage, std::optional<qint64> newUnread,
                          std::optional<qint64> newLastReadId, std::optional<qint64> newPeerLastReadId) const {
    ChatDto out = *this;
    if (newLastMessage) {
        out.lastMessage = std::move(newLastMessage);
    }
    out.unread = newUnread.value_or(unread);
    out.lastReadId = newLastReadId.value_or(lastReadId);
    out.peerLastReadId = newPeerLastReadId.value_or(peerLastReadId);
    return out;
}

} // namespace tazu
