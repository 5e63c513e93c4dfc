/*
 * Converts stored integers to opaque colours and darkens a colour by scaling its channels.
 */
#include "app/ui/widgets/profile_palette.h"

namespace tazu {

QColor ProfilePalette::color(qint64 value) {
    // Higher bits are masked off and alpha is set to full, so 0x12FF8800 becomes 0xFFFF8800.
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

QColor ProfilePalette::towardsBlack(const QColor &colour, double share) {
    // A share of 0 keeps the colour and 1 gives black.
    const double keep = 1 - share;
    return QColor::fromRgbF(static_cast<float>(colour.redF() * keep), static_cast<float>(colour.greenF() * keep),
                            static_cast<float>(colour.blueF() * keep));
}

} // namespace tazu
