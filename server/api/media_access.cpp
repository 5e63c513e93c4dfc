/*
 * Resolves a media id to its record and applies the reader rule on top. An unknown or malformed id
 * is answered 404 before membership is looked at; a record without a chat skips that check.
 */
#include "api/media_access.h"

#include "api/api_errors.h"
#include "api/server_context.h"
#include "protocol/media_id.h"
#include "store/chat_store.h"

namespace tazu::server {

MediaRow MediaAccess::known(ServerContext &ctx, const QString &id) {
    auto row = isMediaId(id) ? ctx.media.byId(id) : std::nullopt;
    if (!row) {
        throw errors::notFound(QStringLiteral("Файл не найден"));
    }
    return *row;
}

MediaRow MediaAccess::require(ServerContext &ctx, const QString &id, qint64 userId) {
    MediaRow row = known(ctx, id);
    if (row.chatId && !ctx.chats.isMember(*row.chatId, userId)) {
        throw errors::forbidden(QStringLiteral("Нет доступа к этому файлу"));
    }
    return row;
}

} // namespace tazu::server
