/*
 * Makes opaque colours from stored integers; the unsigned cast and the mask let even a negative
 * value through, so -1 gives white.
 */
#include "app/ui/profile/profile_palette.h"

namespace tazu {

QColor ProfilePalette::color(qint64 value) {
    return QColor::fromRgb(QRgb(0xFF000000u | (quint64(value) & 0xFFFFFFu)));
}

QList<QColor> ProfilePalette::colors(const QList<RgbColour> &values) {
    QList<QColor> colours;
    colours.reserve(values.size());
    for (const RgbColour value : values) {
        colours.append(color(value));
    }
    return colours;
}

} // namespace tazu
