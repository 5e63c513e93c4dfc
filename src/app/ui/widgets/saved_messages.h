#pragma once

#include <QtGlobal>

#include <optional>

namespace tazu {

struct ChatDto;

// Whether `chat` is my saved-messages chat: a direct chat whose peer is me.
[[nodiscard]] bool isSavedMessages(const std::optional<ChatDto> &chat, qint64 myId);

} // namespace tazu
