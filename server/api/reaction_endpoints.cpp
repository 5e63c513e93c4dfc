/*
 * Sets and removes a user's reaction to a message and tells the chat's members. Both handlers
 * share one guard for membership and visibility, and both send a frame of the same type: with a
 * reaction field when one was set, without it when it was removed.
 */
#include "api/reaction_endpoints.h"

#include "api/api_errors.h"
#include "api/chat_access.h"
#include "api/fanout.h"
#include "api/input_rules.h"
#include "api/message_writer.h"
#include "api/server_context.h"
#include "auth/authenticator.h"
#include "clock.h"
#include "http/router.h"
#include "store/message_store.h"

namespace tazu::server {

namespace {

constexpr qsizetype kReactionMinEnvelope = 29;
constexpr qsizetype kReactionMaxEnvelope = 256;

} // namespace

void ReactionEndpoints::install(Router &router) {
    const QString path = QStringLiteral("/api/chats/{}/messages/{}/reaction");
    router.add(QStringLiteral("PUT"), path, [this](Call &c) { return _set(c); });
    router.add(QStringLiteral("DELETE"), path, [this](Call &c) { return _remove(c); });
}

// Gives the same 404 for a message that is missing, deleted, in another chat or at or before
// seenFrom. Both handlers must call it before writing, since they then pass the store only the
// message id, without the chat.
void ReactionEndpoints::_requireMessage(Call &call, qint64 userId) {
    const Membership access = ChatAccess::require(_ctx.chats, call.idArg(0), userId);
    const auto row = _ctx.messages.byId(call.idArg(1));
    if (!row || row->chatId != access.chat.id || row->deleted || row->id <= access.member.seenFrom) {
        throw errors::notFound(QStringLiteral("Сообщение не найдено"));
    }
}

Reply ReactionEndpoints::_set(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    // Checked before the message is looked up, so a malformed envelope gives 400 even when the
    // message does not exist.
    const QByteArray envelope = InputRules::boundedBytes(call.body(), "envelope", kReactionMinEnvelope, kReactionMaxEnvelope);
    _requireMessage(call, caller.userId);
    const qint64 chatId = call.idArg(0);
    const qint64 messageId = call.idArg(1);
    // The one value goes to both the store and the frame, so members see the same time that is
    // stored.
    const ReactionRow reaction{caller.userId, envelope, nowMs()};
    _ctx.messages.setReaction(messageId, reaction);
    _ctx.fanout.toMembers(chatId, Json{{"t", "reaction"},
                                       {"chatId", chatId},
                                       {"messageId", messageId},
                                       {"userId", caller.userId},
                                       {"reaction", MessageWriter::reactionJson(reaction)}});
    return Reply::ok();
}

Reply ReactionEndpoints::_remove(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    _requireMessage(call, caller.userId);
    const qint64 chatId = call.idArg(0);
    const qint64 messageId = call.idArg(1);
    // Members are told only when a reaction was really removed; repeating the request still
    // succeeds, but silently.
    if (_ctx.messages.removeReaction(messageId, caller.userId)) {
        _ctx.fanout.toMembers(
            chatId,
            Json{{"t", "reaction"}, {"chatId", chatId}, {"messageId", messageId}, {"userId", caller.userId}});
    }
    return Reply::ok();
}

} // namespace tazu::server
