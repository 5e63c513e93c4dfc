#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace tazu {

class Avatar;
class PictureSources;
struct ChatDto;

// A group's avatar: its chat id moved past every user id, its name (else the
// chat's title, else "Группа") and the pictures of its face.
[[nodiscard]] Avatar *groupChatAvatar(PictureSources &sources, const ChatDto &chat, double size,
                                      const std::optional<QString> &name, QWidget *parent = nullptr);

// The avatar id of a group's chat: the chat id + 1,000,000, held at the 64-bit limit.
[[nodiscard]] qint64 groupAvatarId(qint64 chatId);

} // namespace tazu
