/*
 * Checks the optional chat and its peer before reading them, so either one missing gives false.
 */
#include "app/ui/widgets/saved_messages.h"

#include "protocol/chat_dto.h"

namespace tazu {

bool isSavedMessages(const std::optional<ChatDto> &chat, qint64 myId) {
    return chat && chat->kind == QStringLiteral("direct") && chat->peer && chat->peer->id == myId;
}

} // namespace tazu
