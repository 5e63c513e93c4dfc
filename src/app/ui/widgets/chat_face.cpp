/*
 * Chooses the name and the picture for a chat, both testing the cases in the same order: saved
 * messages, then group, then peer. A peer's data comes from the client's user cache when it is
 * there, otherwise from the copy inside the chat.
 */
#include "app/ui/widgets/chat_face.h"

#include "app/state/tazu_client.h"
#include "app/state/users_model.h"
#include "app/ui/widgets/avatar.h"
#include "app/ui/widgets/group_chat_avatar.h"
#include "app/ui/widgets/widget_sources.h"
#include "protocol/chat_dto.h"

namespace tazu {

QString chatTitle(PictureSources &sources, const ChatDto &chat, bool saved) {
    if (saved) {
        return QStringLiteral("Избранное");
    }
    if (chat.isGroup()) {
        return chat.title.value_or(QStringLiteral("Группа"));
    }
    if (chat.peer) {
        return sources.client().users().cached(chat.peer->id).value_or(*chat.peer).displayName;
    }
    return QStringLiteral("Чат");
}

QWidget *chatAvatar(PictureSources &sources, const ChatDto &chat, bool saved, double size, const QString &title,
                    QWidget *parent) {
    if (saved) {
        return new SavedMessagesAvatar(size, parent);
    }
    if (chat.isGroup()) {
        return groupChatAvatar(sources, chat, size, title, parent);
    }
    const std::optional<UserPublic> user =
        chat.peer ? sources.client().users().cached(chat.peer->id).value_or(*chat.peer) : std::optional<UserPublic>{};
    Avatar::Fields fields;
    // A chat without a peer lends its own id, so the avatar still has one, and it is shown as
    // offline.
    fields.userId = user ? user->id : chat.id;
    fields.name = title;
    fields.size = size;
    fields.online = user && user->online;
    return new Avatar(sources, fields, parent);
}

} // namespace tazu
