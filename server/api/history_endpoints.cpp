/*
 * Takes in two reports from a user's devices: history records for messages of a chat, and notes
 * that a device lacks a session with another. Both handlers authenticate the caller and check the
 * input before they write.
 */
#include "api/history_endpoints.h"

#include "api/api_errors.h"
#include "api/message_input.h"
#include "api/server_context.h"
#include "auth/authenticator.h"
#include "clock.h"
#include "http/router.h"
#include "store/chat_store.h"
#include "store/database.h"
#include "store/device_store.h"
#include "store/message_store.h"
#include "store/reset_mark_store.h"

namespace tazu::server {

namespace {

constexpr qsizetype kMaxItems = 500;

} // namespace

void HistoryEndpoints::install(Router &router) {
    router.add(QStringLiteral("PUT"), QStringLiteral("/api/chats/{}/history"), [this](Call &c) { return _upload(c); });
    router.add(QStringLiteral("POST"), QStringLiteral("/api/devices/no-session"), [this](Call &c) { return _gap(c); });
}

Reply HistoryEndpoints::_upload(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    const qint64 chatId = call.idArg(0);
    const QList<J> items = call.body().objList("items");
    if (items.size() > kMaxItems) {
        throw errors::badField(QStringLiteral("items"));
    }
    // The whole list is read before the transaction opens, so the writes below start only once
    // each item has been taken apart.
    QList<std::pair<qint64, QByteArray>> records;
    for (const auto &item : items) {
        records.append({item.integer("messageId"), MessageInput::historyRecord(item, "record")});
    }
    // Not a member reads as unknown: the client then drops these records.
    const auto member = _ctx.chats.member(chatId, caller.userId);
    if (!member) {
        throw errors::notFound(QStringLiteral("Чат не найден"));
    }
    Database::Transaction tx(_ctx.db);
    for (const auto &[messageId, record] : records) {
        // Anything else is skipped, so that one deleted message does not
        // hold back the rest.
        const auto row = _ctx.messages.byId(messageId);
        // The message must belong to the chat in the path, since membership was checked for that
        // chat alone. It must also be newer than the member's starting point: with seenFrom at
        // 120, message 120 is skipped and 121 is stored.
        if (row && row->chatId == chatId && !row->deleted && row->id > member->seenFrom) {
            _ctx.messages.putHistory(messageId, caller.userId, record);
        }
    }
    tx.commit();
    return Reply::ok();
}

Reply HistoryEndpoints::_gap(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    const qint64 deviceId = call.body().integer("device");
    // A device cannot report itself.
    if (deviceId <= 0 || deviceId == caller.deviceId) {
        throw errors::badField(QStringLiteral("device"));
    }
    const auto device = _ctx.devices.byId(deviceId);
    if (!device || device->revokedAt) {
        throw errors::notFound(QStringLiteral("Устройство не найдено"));
    }
    // Another device of the same user needs no shared chat.
    if (device->userId != caller.userId && !_ctx.chats.shareChat(caller.userId, device->userId)) {
        throw errors::forbidden(QStringLiteral("Нет общего чата с этим пользователем"));
    }
    // The order of the ids matters: first the device named in the report, then the one reporting.
    _ctx.resetMarks.mark(deviceId, caller.deviceId, nowMs());
    return Reply::ok();
}

} // namespace tazu::server
