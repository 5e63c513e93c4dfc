/*
 * Builds a font that tries the emoji picker's family first and falls back to the kit's family.
 */
#include "app/ui/chat/reaction_style.h"

#include "app/ui/emoji/emoji_picker_config.h"
#include "app/ui/kit/kit_style.h"

namespace tazu {

QFont emojiFirstFont(int pixelSize, QFont::Weight weight) {
    QFont font = kit::font(pixelSize, weight);
    font.setFamilies({EmojiPickerConfig().family, font.family()});
    return font;
}

} // namespace tazu
