#pragma once

#include "app/ui/widgets/emoji/emoji_picker_config.h"

class QWidget;

namespace tazu {

// The emoji picker as the chat screen shows it, coloured from the theme of
// `host`: the composer's panel and the reaction sheet share it.
[[nodiscard]] EmojiPickerConfig tazuEmojiConfig(const QWidget *host, int height = 280, bool backspace = true);

} // namespace tazu
