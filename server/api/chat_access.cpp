/*
 * Loads a chat together with the user's membership. The chat is looked up first, so an unknown id
 * gives 404 and not 403.
 */
#include "api/chat_access.h"

#include "api/api_errors.h"

namespace tazu::server {

Membership ChatAccess::require(ChatStore &chats, qint64 chatId, qint64 userId) {
    auto chat = chats.byId(chatId);
    if (!chat) {
        throw errors::notFound();
    }
    auto member = chats.member(chatId, userId);
    if (!member) {
        throw errors::forbidden(QStringLiteral("Нет доступа к этому чату"));
    }
    return Membership{std::move(*chat), std::move(*member)};
}

} // namespace tazu::server
