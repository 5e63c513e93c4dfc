/*
 * Serves media files over HTTP, keeping the bytes in the file store and one record per file in the
 * database. An upload writes the bytes first and the record second, while a delete commits the
 * record change first and removes the bytes after. A download therefore consults both halves and
 * answers 410 when either says the content is gone. Every handler starts by authenticating the
 * caller.
 */
#include "api/media_endpoints.h"

#include "api/api_errors.h"
#include "api/fanout.h"
#include "api/media_access.h"
#include "api/server_context.h"
#include "auth/authenticator.h"
#include "auth/secrets.h"
#include "clock.h"
#include "crypto/bytes.h"
#include "http/decimal_text.h"
#include "http/router.h"
#include "http/spooled_body.h"
#include "media/media_files.h"
#include "server_options.h"
#include "store/chat_store.h"
#include "store/database.h"
#include "store/media_store.h"
#include "store/replica_store.h"

#include <QFile>

namespace tazu::server {

namespace {

constexpr int kIdBytes = 16;

// Not the 404 of an unknown id: here the record was found, and only its content is no longer
// available.
ApiError gone() {
    return ApiError(410, QStringLiteral("gone"), QStringLiteral("Файла на сервере больше нет"));
}

} // namespace

void MediaEndpoints::install(Router &router) {
    // Before the id route, which would take "usage" for an id.
    router.add(QStringLiteral("GET"), QStringLiteral("/api/media/usage"), [this](Call &c) { return _usage(c); });
    router.add(QStringLiteral("POST"), QStringLiteral("/api/media"), [this](Call &c) { return _upload(c); },
               BodyLimit{kMaxMediaBody, QStringLiteral("Файл больше, чем принимает сервер")});
    router.add(QStringLiteral("GET"), QStringLiteral("/api/media/{}"), [this](Call &c) { return _download(c); });
    router.add(QStringLiteral("DELETE"), QStringLiteral("/api/media/{}"), [this](Call &c) { return _delete(c); });
}

Reply MediaEndpoints::_upload(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    const HttpRequest &request = call.request();
    const auto chatText = request.queryValue(QStringLiteral("chatId"));
    const auto publicText = request.queryValue(QStringLiteral("public"));
    // Exactly one target must be given. With both or neither the two has_value() results are equal
    // and the request is refused; public=0 is refused as well, not read as "not public".
    if (chatText.has_value() == publicText.has_value() || (publicText && *publicText != QLatin1String("1"))) {
        throw errors::badRequest(QStringLiteral("Неверный запрос: укажите chatId или public=1"));
    }
    std::optional<qint64> chatId;
    if (chatText) {
        chatId = decimalValue(*chatText);
        if (!chatId || *chatId <= 0) {
            throw errors::badField(QStringLiteral("chatId"));
        }
        if (!_ctx.chats.isMember(*chatId, caller.userId)) {
            throw errors::forbidden(QStringLiteral("Нет доступа к этому чату"));
        }
    }
    // The body arrives either spooled or in memory, so its size must come from whichever holds it.
    const qint64 size = request.spooled ? request.spooled->size() : request.body.size();
    if (size == 0) {
        throw errors::badRequest(QStringLiteral("Пустой файл"));
    }

    MediaRow row;
    row.id = randomHex(kIdBytes);
    // Left empty for a public upload; MediaAccess::require reads an empty chatId as open to every
    // user.
    row.chatId = chatId;
    row.uploaderUser = caller.userId;
    row.uploaderDevice = caller.deviceId;
    row.size = size;
    row.createdAt = nowMs();
    row.state = MediaState::present;
    // The body is kept exactly as it came: it is sealed, or a public picture.
    if (request.spooled) {
        row.sha256 = hexOf(request.spooled->sha256());
        if (!_ctx.mediaFiles.adopt(*request.spooled, row.id)) {
            throw errors::serverError();
        }
    } else {
        row.sha256 = hexOf(sha256(request.body));
        if (!_ctx.mediaFiles.write(row.id, request.body)) {
            throw errors::serverError();
        }
    }
    // Created last, so a failed adopt or write leaves no record pointing at a file that was not
    // stored.
    _ctx.media.create(row);
    return Reply::json({{"id", row.id.toStdString()}});
}

Reply MediaEndpoints::_download(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    const MediaRow row = MediaAccess::require(_ctx, call.arg(0), caller.userId);
    if (!row.isPresent()) {
        throw gone();
    }
    auto file = _ctx.mediaFiles.open(row.id);
    if (!file) {
        throw gone();
    }
    return Reply::stream(std::move(file), row.size);
}

Reply MediaEndpoints::_delete(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    // Uses known(), not require(): the right to delete rests on having uploaded the file, so an
    // uploader who has left the chat keeps it.
    const MediaRow row = MediaAccess::known(_ctx, call.arg(0));
    // A sticker or an avatar outlives the message that showed it.
    if (row.isPublic()) {
        throw errors::forbidden(QStringLiteral("Общий файл удалить нельзя"));
    }
    if (row.uploaderUser != caller.userId) {
        throw errors::forbidden(QStringLiteral("Удалить файл может только тот, кто его загрузил"));
    }
    // A repeated delete succeeds without a second frame to the members.
    if (!row.isPresent()) {
        return Reply::ok();
    }
    Database::Transaction tx(_ctx.db);
    _ctx.media.setState(row.id, MediaState::deleted);
    _ctx.replicas.dropMedia(row.id);
    tx.commit();
    // Only after the commit, since a rollback could restore the record but not the bytes.
    _ctx.mediaFiles.remove(row.id);
    // The dereference relies on the public refusal above: a file that gets here belongs to a chat.
    _ctx.fanout.toMembers(*row.chatId, Json{{"t", "media_deleted"}, {"id", row.id.toStdString()}});
    return Reply::ok();
}

Reply MediaEndpoints::_usage(Call &call) {
    _ctx.auth.require(call);
    Json out{{"used", _ctx.media.usage().bytes}, {"limit", _ctx.options.mediaLimit}};
    if (_ctx.options.retentionDays) {
        out["retentionDays"] = *_ctx.options.retentionDays;
    }
    return Reply::json(out);
}

} // namespace tazu::server
