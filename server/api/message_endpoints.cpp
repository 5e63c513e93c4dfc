/*
 * Handles reading, sending, editing and deleting the messages of a chat. Writes pass through a
 * fixed series of checks: the caller, the form of the request, membership, the right to post and
 * the set of device envelopes. Sending and editing then store the version and settle the device
 * check in one transaction, and members are notified after the commit. A repeated send joins the
 * edit path in _storeEdit, so both end with the same kind of answer.
 */
#include "api/message_endpoints.h"

#include "api/api_errors.h"
#include "api/chat_access.h"
#include "api/fanout.h"
#include "api/group_rights.h"
#include "api/message_input.h"
#include "api/message_writer.h"
#include "api/server_context.h"
#include "auth/authenticator.h"
#include "clock.h"
#include "control/ghost_devices.h"
#include "control/test_hooks.h"
#include "http/decimal_text.h"
#include "http/router.h"
#include "store/database.h"
#include "store/message_store.h"

#include <algorithm>

namespace tazu::server {

namespace {

constexpr int kDefaultPage = 50;
constexpr int kMaxPage = 200;

// An absent parameter gives nothing, while a malformed one throws 400 naming the key; callers can
// thus read an empty result as "not given".
std::optional<qint64> queryInt(const Call &call, const QString &key) {
    const auto text = call.request().queryValue(key);
    if (!text) {
        return std::nullopt;
    }
    const auto value = decimalValue(*text);
    if (!value) {
        throw errors::badField(key);
    }
    return value;
}

// A limit out of range is refused, not clamped: 200 passes, 201 gives 400, and no limit at all
// means 50. Without before or after, the query keeps its default starting point.
PageQuery pageQuery(const Call &call) {
    PageQuery query;
    const auto limit = queryInt(call, QStringLiteral("limit"));
    if (limit && (*limit < 1 || *limit > kMaxPage)) {
        throw errors::badField(QStringLiteral("limit"));
    }
    query.limit = limit ? static_cast<int>(*limit) : kDefaultPage;
    const auto before = queryInt(call, QStringLiteral("before"));
    const auto after = queryInt(call, QStringLiteral("after"));
    if (before && after) {
        throw errors::badRequest(QStringLiteral("Неверный запрос: before и after вместе"));
    }
    if (before) {
        query.from = PageQuery::From::before;
        query.anchor = *before;
    } else if (after) {
        query.from = PageQuery::From::after;
        query.anchor = *after;
    }
    return query;
}

ApiError mayNotPost() {
    return errors::forbidden(QStringLiteral("Сейчас вы не можете писать в эту группу"));
}

} // namespace

MessageEndpoints::MessageEndpoints(ServerContext &ctx) : _ctx(ctx), _check(ctx.devices, ctx.resetMarks) {}

void MessageEndpoints::install(Router &router) {
    router.add(QStringLiteral("GET"), QStringLiteral("/api/chats/{}/messages"), [this](Call &c) { return _page(c); });
    router.add(QStringLiteral("POST"), QStringLiteral("/api/chats/{}/messages"), [this](Call &c) { return _send(c); });
    router.add(QStringLiteral("PUT"), QStringLiteral("/api/chats/{}/messages/{}"),
               [this](Call &c) { return _edit(c); });
    router.add(QStringLiteral("DELETE"), QStringLiteral("/api/chats/{}/messages/{}"),
               [this](Call &c) { return _delete(c); });
}

Reply MessageEndpoints::_page(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    const Membership access = ChatAccess::require(_ctx.chats, call.idArg(0), caller.userId);
    const MessagePage page =
        _ctx.messages.page(access.chat.id, access.member.seenFrom, caller, pageQuery(call));
    Json messages = Json::array();
    for (const auto &view : page.messages) {
        messages.push_back(MessageWriter::message(view));
    }
    return Reply::json({{"messages", messages}, {"hasMore", page.hasMore}});
}

// Sending is repeatable: clientId identifies the message within the chat and sender, so a client
// that got no answer can post the same request again.
Reply MessageEndpoints::_send(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    const qint64 chatId = call.idArg(0);
    const J body = call.body();
    const QString clientId = MessageInput::clientId(body);
    SealedVersion version = MessageInput::version(body);
    // Runs ahead of _check.require, so the device check and the store both work on the keys as
    // this call leaves them. _edit keeps the same order.
    ghostDevices::takeEnvelopes(_ctx.hooks, chatId, version.keys);
    const Membership access = ChatAccess::require(_ctx.chats, chatId, caller.userId);
    if (!GroupRights::mayPost(access.chat, access.member, nowMs())) {
        throw mayNotPost();
    }
    _check.require(chatId, caller, version.keys);
    // A retry after a lost answer: the same message gets the new version.
    if (auto existing = _ctx.messages.byClientId(chatId, caller.userId, clientId)) {
        // A late retry must not bring back a message that was deleted in the meantime.
        if (existing->deleted) {
            throw errors::conflict(QStringLiteral("Сообщение уже удалено"));
        }
        // The row id stays the same. A clientId "a1" posted twice gives one message, and the
        // second post reaches the members as message_edit.
        return _storeEdit(std::move(*existing), caller, version);
    }

    MessageRow row;
    row.chatId = chatId;
    row.senderId = caller.userId;
    row.senderDevice = caller.deviceId;
    row.clientId = clientId;
    row.body = version.body;
    row.createdAt = nowMs();
    // The message and the settled device check are stored together or not at all. The fan-out
    // waits for the commit, so no member hears of a message that was rolled back, and it needs the
    // id that insert returns.
    Database::Transaction tx(_ctx.db);
    row.id = _ctx.messages.insert(row, version);
    _check.settle(caller, version.keys);
    tx.commit();
    _ctx.fanout.message("message", row, version);
    return _answer(row, caller, version);
}

Reply MessageEndpoints::_edit(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    const qint64 chatId = call.idArg(0);
    const qint64 messageId = call.idArg(1);
    SealedVersion version = MessageInput::version(call.body());
    ghostDevices::takeEnvelopes(_ctx.hooks, chatId, version.keys);
    const Membership access = ChatAccess::require(_ctx.chats, chatId, caller.userId);
    auto row = _ctx.messages.byId(messageId);
    // All four cases give the same 404, so the answer does not reveal that a message exists in
    // another chat or before the member's visible range. With seenFrom 40, message 40 is hidden
    // and 41 can be edited.
    if (!row || row->chatId != chatId || row->deleted || row->id <= access.member.seenFrom) {
        throw errors::notFound(QStringLiteral("Сообщение не найдено"));
    }
    // Holds for group managers too; unlike _delete, editing has no moderator exception.
    if (row->senderId != caller.userId) {
        throw errors::forbidden(QStringLiteral("Изменить можно только своё сообщение"));
    }
    if (!GroupRights::mayPost(access.chat, access.member, nowMs())) {
        throw mayNotPost();
    }
    _check.require(chatId, caller, version.keys);
    return _storeEdit(std::move(*row), caller, version);
}

// Takes its own copy of the row and brings it in line with what was stored, so the frame and the
// answer need no second read. Callers must have done the access and device checks already.
Reply MessageEndpoints::_storeEdit(MessageRow row, const Caller &caller, const SealedVersion &version) {
    // Strictly growing, so that every version has its own cache name.
    const qint64 editedAt = std::max(nowMs(), row.editedAt.value_or(0) + 1);
    Database::Transaction tx(_ctx.db);
    _ctx.messages.replace(row.id, caller, version, editedAt);
    // An edit may come from another device of the sender than the first version did.
    row.senderDevice = caller.deviceId;
    _check.settle(caller, version.keys);
    tx.commit();
    row.body = version.body;
    row.editedAt = editedAt;
    _ctx.fanout.message("message_edit", row, version);
    return _answer(row, caller, version);
}

Reply MessageEndpoints::_answer(const MessageRow &row, const Caller &caller, const SealedVersion &version) {
    MessageView view{row, std::nullopt, version.history, {}};
    // The caller's device may have no envelope in the version; the key then stays empty and is
    // left out of the JSON.
    if (const auto key = version.keys.constFind(caller.deviceId); key != version.keys.cend()) {
        view.key = *key;
    }
    return Reply::json(MessageWriter::message(view));
}

Reply MessageEndpoints::_delete(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    const qint64 chatId = call.idArg(0);
    const qint64 messageId = call.idArg(1);
    const Membership access = ChatAccess::require(_ctx.chats, chatId, caller.userId);
    const auto row = _ctx.messages.byId(messageId);
    if (!row || row->chatId != chatId) {
        throw errors::notFound(QStringLiteral("Сообщение не найдено"));
    }
    // Deleting twice is not an error, and the members get no second frame.
    if (row->deleted) {
        return Reply::ok();
    }
    // Managing rights count only in groups; in other chats a message can be deleted by its sender
    // alone.
    const bool moderator = access.chat.isGroup() && GroupRights::manages(access.member);
    if (row->senderId != caller.userId && !moderator) {
        throw errors::forbidden(QStringLiteral("Удалить можно только своё сообщение"));
    }
    _ctx.messages.erase(messageId);
    _ctx.fanout.toMembers(chatId, Json{{"t", "message_delete"}, {"chatId", chatId}, {"id", messageId}});
    return Reply::ok();
}

} // namespace tazu::server
