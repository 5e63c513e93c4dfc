/*
 * Takes the kit's font for size and weight, then puts the emoji picker's family before its own.
 */
#include "app/ui/widgets/bubble/reaction_style.h"

#include "app/ui/kit/kit_style.h"
#include "app/ui/widgets/emoji/emoji_picker_config.h"

namespace tazu {

QFont emojiFirstFont(int pixelSize, QFont::Weight weight) {
    QFont font = kit::font(pixelSize, weight);
    font.setFamilies({EmojiPickerConfig().family, font.family()});
    return font;
}

} // namespace tazu
