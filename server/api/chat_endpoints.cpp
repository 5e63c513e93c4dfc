/*
 * Serves the chat routes. Each handler first resolves the caller from the token, then checks its
 * input and, where a chat id is given, the membership, and only then reads or changes the stores.
 * Changes are pushed to connected devices after they are stored, so a device that reacts by asking
 * again finds the new state. Chat JSON comes from the chat writer and depends on the recipient, so
 * it is built for each one.
 */
#include "api/chat_endpoints.h"

#include "api/api_errors.h"
#include "api/chat_access.h"
#include "api/chat_writer.h"
#include "api/fanout.h"
#include "api/server_context.h"
#include "auth/authenticator.h"
#include "clock.h"
#include "http/router.h"
#include "realtime/hub.h"
#include "store/chat_store.h"
#include "store/message_store.h"
#include "store/user_store.h"

#include <algorithm>

namespace tazu::server {

namespace {

// "Muted without end" is a time far ahead, so every reader that compares
// with its clock sees it muted.
constexpr qint64 kForever = 253402300799000;
// The only negative value a client may send as "until"; it is stored as kForever, never as -1.
constexpr qint64 kMuteForever = -1;

} // namespace

void ChatEndpoints::install(Router &router) {
    router.add(QStringLiteral("GET"), QStringLiteral("/api/chats"), [this](Call &c) { return _list(c); });
    router.add(QStringLiteral("POST"), QStringLiteral("/api/chats/direct"), [this](Call &c) { return _direct(c); });
    router.add(QStringLiteral("POST"), QStringLiteral("/api/chats/{}/read"), [this](Call &c) { return _read(c); });
    router.add(QStringLiteral("POST"), QStringLiteral("/api/chats/{}/mute"), [this](Call &c) { return _mute(c); });
    router.add(QStringLiteral("GET"), QStringLiteral("/api/chats/{}/messages/{}/readers"),
               [this](Call &c) { return _readers(c); });
}

Reply ChatEndpoints::_list(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    return Reply::json({{"chats", _ctx.chatWriter.chatList(caller)}});
}

Reply ChatEndpoints::_direct(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    const qint64 peerId = call.body().integer("peerId");
    // The caller's own id passes here, and leads to the saved-messages chat.
    if (peerId <= 0 || !_ctx.users.byId(peerId)) {
        throw errors::notFound(QStringLiteral("Пользователь не найден"));
    }
    // Asking twice for the same pair returns the existing chat and announces nothing.
    if (const auto existing = _ctx.chats.directChat(caller.userId, peerId)) {
        return Reply::json(_ctx.chatWriter.chat(*_ctx.chats.byId(*existing), caller));
    }
    const ChatRow chat = *_ctx.chats.byId(_ctx.chats.createDirect(caller.userId, peerId, nowMs()));
    // A new chat is announced before any message of it can arrive; the
    // calling device has it from the answer.
    QList<qint64> told{peerId};
    // In a saved-messages chat both ids are the same, and the user must be listed only once.
    if (peerId != caller.userId) {
        told.append(caller.userId);
    }
    // The JSON is built per device because marks, peer and last message differ by recipient;
    // nullopt leaves the calling device out.
    _ctx.hub.sendPerDevice(told, [&](const Caller &to) -> std::optional<Json> {
        if (to.deviceId == caller.deviceId) {
            return std::nullopt;
        }
        return Json{{"t", "chat"}, {"chat", _ctx.chatWriter.chat(chat, to)}};
    });
    return Reply::json(_ctx.chatWriter.chat(chat, caller));
}

Reply ChatEndpoints::_read(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    const qint64 chatId = call.idArg(0);
    const J body = call.body();
    const qint64 upTo = body.integer("upTo");
    if (upTo < 0) {
        throw errors::badField(QStringLiteral("upTo"));
    }
    const Membership access = ChatAccess::require(_ctx.chats, chatId, caller.userId);
    // Marks only grow, and never past what the reader can see.
    const qint64 mark = std::min(upTo, _ctx.messages.newestId(chatId, access.member.seenFrom).value_or(0));
    // With upTo 900 and a newest visible id of 120 the mark is 120; with nothing visible it is 0
    // and moves nothing. The members are told only when advanceRead reports a change, so a
    // repeated request stays silent.
    if (mark > access.member.lastReadId && _ctx.chats.advanceRead(chatId, caller.userId, mark, nowMs())) {
        _ctx.fanout.toMembers(chatId,
                              Json{{"t", "read"}, {"chatId", chatId}, {"userId", caller.userId}, {"upTo", mark}});
    }
    return Reply::ok();
}

Reply ChatEndpoints::_mute(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    const qint64 chatId = call.idArg(0);
    const qint64 until = call.body().integer("until");
    // Zero is accepted and stored as it is; the chat writer treats it as not muted, so this is
    // also the way to unmute.
    if (until < 0 && until != kMuteForever) {
        throw errors::badField(QStringLiteral("until"));
    }
    ChatAccess::require(_ctx.chats, chatId, caller.userId);
    _ctx.chats.setMuted(chatId, caller.userId, until == kMuteForever ? kForever : until);
    // The user's other devices update their notifications.
    _ctx.fanout.chat(chatId, {caller.userId});
    // The row is read again and the answer is built after setMuted, so it carries the new mute
    // time.
    return Reply::json(_ctx.chatWriter.chat(*_ctx.chats.byId(chatId), caller));
}

Reply ChatEndpoints::_readers(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    const qint64 chatId = call.idArg(0);
    const qint64 messageId = call.idArg(1);
    ChatAccess::require(_ctx.chats, chatId, caller.userId);
    const auto message = _ctx.messages.byId(messageId);
    // A message of another chat is answered like an unknown one, since membership was checked only
    // for the chat in the path.
    if (!message || message->chatId != chatId) {
        throw errors::notFound();
    }
    struct Reader {
        qint64 userId = 0;
        QString name;
        std::optional<qint64> at;
    };
    QList<Reader> readers;
    // A member counts as a reader when their mark has reached the message and it lies above their
    // seenFrom. For message 50, a member with lastReadId 60 and seenFrom 49 is listed; with
    // seenFrom 50 they are not. The sender is left out.
    for (const auto &member : _ctx.chats.members(chatId)) {
        // Those who joined later never saw it, whatever their mark.
        if (member.userId == message->senderId || member.lastReadId < messageId || member.seenFrom >= messageId) {
            continue;
        }
        const auto user = _ctx.users.byId(member.userId);
        if (!user) {
            continue;
        }
        readers.append({member.userId, user->displayName, _ctx.chats.firstReadAt(chatId, member.userId, messageId)});
    }
    // Oldest read first; those without a time at the end.
    std::stable_sort(readers.begin(), readers.end(), [](const Reader &a, const Reader &b) {
        // Times are compared only when both or neither are present; mixing in the 0 fallback
        // earlier would put readers without a time first.
        if (a.at.has_value() != b.at.has_value()) {
            return a.at.has_value();
        }
        return a.at.value_or(0) < b.at.value_or(0);
    });
    Json list = Json::array();
    for (const auto &reader : readers) {
        Json item{{"userId", reader.userId}, {"name", reader.name.toStdString()}};
        // The field is left out when no read time is known, so clients must not rely on it.
        if (reader.at) {
            item["at"] = *reader.at;
        }
        list.push_back(std::move(item));
    }
    return Reply::json({{"readers", list}});
}

} // namespace tazu::server
