/*
 * Builds the record of one group as a given viewer may see it. The walk over the members fills the
 * list and also finds out whether the viewer manages the group; that answer decides whether the
 * invite and the bans are added at the end.
 */
#include "api/group_writer.h"

#include "api/wire_writer.h"
#include "protocol/group_rules.h"
#include "store/chat_store.h"
#include "store/group_store.h"
#include "store/user_store.h"

#include <algorithm>

namespace tazu::server {

namespace {

// A lower number sorts earlier, and an unknown role falls in with the members.
int rank(const QString &role) {
    if (role == QLatin1String("owner")) {
        return 0;
    }
    return role == QLatin1String("admin") ? 1 : 2;
}

} // namespace

Json GroupWriter::group(const ChatRow &chat, qint64 viewerUserId) const {
    QList<MemberRow> members = _chats.members(chat.id);
    // The sort must be stable to keep the store's order within a role: member 4, admin 9, owner 2,
    // admin 11 becomes 2, 9, 11, 4.
    std::stable_sort(members.begin(), members.end(),
                     [](const MemberRow &a, const MemberRow &b) { return rank(a.role) < rank(b.role); });
    bool manager = false;
    Json list = Json::array();
    for (const auto &member : members) {
        // A viewer who is not in the list leaves this false and gets the short record.
        if (member.userId == viewerUserId) {
            manager = GroupRole::canManage(member.role);
        }
        const auto user = _users.byId(member.userId);
        if (!user) {
            continue;
        }
        Json item = Json::object();
        item["user"] = _wire.userPublic(*user);
        item["role"] = member.role.toStdString();
        item["joinedAt"] = member.joinedAt;
        // Zero means no silence; another time is sent even when it has already passed.
        if (member.silencedUntil != 0) {
            item["silencedUntil"] = member.silencedUntil;
        }
        list.push_back(std::move(item));
    }

    Json out = Json::object();
    out["id"] = chat.id;
    out["title"] = chat.title.toStdString();
    out["members"] = std::move(list);
    out["createdBy"] = chat.createdBy;
    if (!chat.about.isEmpty()) {
        out["about"] = chat.about.toStdString();
    }
    if (chat.faceJson) {
        out["face"] = Json::parse(chat.faceJson->toStdString());
    }
    if (chat.policyJson) {
        out["policy"] = Json::parse(chat.policyJson->toStdString());
    }
    if (!manager) {
        return out;
    }
    if (chat.invite) {
        out["invite"] = chat.invite->toStdString();
    }
    Json bans = Json::array();
    for (const qint64 id : _groups.banned(chat.id)) {
        if (const auto user = _users.byId(id)) {
            bans.push_back(_wire.userPublic(*user));
        }
    }
    if (!bans.empty()) {
        out["bans"] = std::move(bans);
    }
    return out;
}

} // namespace tazu::server
