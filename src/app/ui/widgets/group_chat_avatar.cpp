/*
 * Builds avatars for group chats from the ordinary avatar widget, giving them ids in a range of
 * their own.
 */
#include "app/ui/widgets/group_chat_avatar.h"

#include "app/ui/widgets/avatar.h"
#include "protocol/chat_dto.h"

#include <limits>

namespace tazu {

qint64 groupAvatarId(qint64 chatId) {
    constexpr qint64 kMost = std::numeric_limits<qint64>::max();
    // Tested by subtraction because the sum itself could overflow. With a base of 1,000,000, chat
    // 5 gives 1,000,005.
    return chatId > kMost - Avatar::kGroupBase ? kMost : chatId + Avatar::kGroupBase;
}

Avatar *groupChatAvatar(PictureSources &sources, const ChatDto &chat, double size, const std::optional<QString> &name,
                        QWidget *parent) {
    Avatar::Fields fields;
    fields.userId = groupAvatarId(chat.id);
    fields.name = name.value_or(chat.title.value_or(QStringLiteral("Группа")));
    fields.size = size;
    fields.avatar = chat.face.avatar;
    fields.avatarAnim = chat.face.avatarAnim;
    return new Avatar(sources, std::move(fields), parent);
}

} // namespace tazu
