#pragma once

#include <QString>

namespace tazu {

// The kind filter chips of the in-chat search, in chip order.
enum class MessageFilter {
    all,
    media,
    files,
    links,
    voice,
};

// The chip's label: "Все", "Фото и видео", "Файлы", "Ссылки", "Голосовые".
[[nodiscard]] QString label(MessageFilter filter);

} // namespace tazu
