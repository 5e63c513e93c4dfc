/*
 * Builds a message and derives its media reference. The origin handed to the content follows
 * isOwnUnsent(), so it is worked out on each call rather than stored.
 */
#include "app/data/chat_message.h"

namespace tazu {

// Four parameters are plain qint64, so arguments given in the wrong order still compile.
ChatMessage::ChatMessage(qint64 chatId, QString clientId, qint64 createdAt, qint64 id, qint64 senderId,
                         std::optional<MessageContent> content, bool deleted, std::optional<qint64> editedAt,
                         MsgStatus status)
    : id(id),
      clientId(std::move(clientId)),
      chatId(chatId),
      senderId(senderId),
      createdAt(createdAt),
      editedAt(editedAt),
      deleted(deleted),
      content(std::move(content)),
      status(status) {}

std::optional<MediaRef> ChatMessage::media() const {
    if (!content) {
        return std::nullopt;
    }
    return content->media(isOwnUnsent() ? MediaRef::Origin::ownUnsent : MediaRef::Origin::received);
}

} // namespace tazu
