/*
 * Decides rights from member rows that the caller has already loaded, without touching a store.
 * The moderation and posting rules build on manages and owns, so a change to those two reaches
 * both.
 */
#include "api/group_rights.h"

#include "protocol/group_policy.h"
#include "protocol/group_rules.h"
#include "store/chat_store.h"

namespace tazu::server {

bool GroupRights::manages(const MemberRow &member) {
    return GroupRole::canManage(member.role);
}

bool GroupRights::owns(const MemberRow &member) {
    return member.role == QLatin1String("owner");
}

bool GroupRights::mayModerate(const MemberRow &actor, const MemberRow &target) {
    if (!manages(actor) || actor.userId == target.userId || owns(target)) {
        return false;
    }
    // An admin may act on plain members but not on another admin.
    return target.role != QLatin1String("admin") || owns(actor);
}

bool GroupRights::mayPost(const ChatRow &chat, const MemberRow &member, qint64 now) {
    if (!chat.isGroup() || manages(member)) {
        return true;
    }
    // The silence ends by itself: at the exact moment of silencedUntil posting is open again.
    if (member.silencedUntil > now) {
        return false;
    }
    const auto policy = chat.policyJson ? std::optional(Json::parse(chat.policyJson->toStdString())) : std::nullopt;
    return !GroupPolicy::readOrDefault(policy).adminsOnly();
}

} // namespace tazu::server
