/*
 * Blends two chat palettes into a third by running each colour field through argb::lerp with the
 * same t.
 */
#include "app/look/tazu_colors.h"

#include "app/look/argb.h"

namespace tazu {

TazuColors TazuColors::lerp(const TazuColors &other, double t) const {
    const auto mix = [&](QRgb TazuColors::*field) { return argb::lerp(this->*field, other.*field, t); };
    // The fields are listed by hand, in declaration order as designated initializers require; a
    // new field missing here would come out as 0, fully transparent, in each blended palette.
    return TazuColors{
        .background = mix(&TazuColors::background),
        .background2 = mix(&TazuColors::background2),
        .bubbleIn = mix(&TazuColors::bubbleIn),
        .bubble = mix(&TazuColors::bubble),
        .textIn = mix(&TazuColors::textIn),
        .textOut = mix(&TazuColors::textOut),
        .timeIn = mix(&TazuColors::timeIn),
        .timeOut = mix(&TazuColors::timeOut),
        .checks = mix(&TazuColors::checks),
        .link = mix(&TazuColors::link),
        .online = mix(&TazuColors::online),
        .unread = mix(&TazuColors::unread),
        .muted = mix(&TazuColors::muted),
        .divider = mix(&TazuColors::divider),
        .selected = mix(&TazuColors::selected),
        .panel = mix(&TazuColors::panel),
    };
}

} // namespace tazu
