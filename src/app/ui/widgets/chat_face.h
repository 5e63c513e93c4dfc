#pragma once

#include <QString>

class QWidget;

namespace tazu {

class PictureSources;
struct ChatDto;

// How a chat is named in lists: "Избранное" for my saved messages, a
// group's title (else "Группа"), the peer's cached display name, else "Чат".
[[nodiscard]] QString chatTitle(PictureSources &sources, const ChatDto &chat, bool saved);
// The picture beside that name, at `size`: the saved-messages mark, the
// group's avatar or the peer's.
[[nodiscard]] QWidget *chatAvatar(PictureSources &sources, const ChatDto &chat, bool saved, double size,
                                  const QString &title, QWidget *parent = nullptr);

} // namespace tazu
