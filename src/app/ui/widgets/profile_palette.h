#pragma once

#include "protocol/colour_list.h"

#include <QColor>
#include <QList>

namespace tazu {

// Stored profile colours are 0xRRGGBB integers; only the low 24 bits count.
struct ProfilePalette final {
    [[nodiscard]] static QColor color(qint64 value);
    // Each stored colour of a list, in order.
    [[nodiscard]] static QList<QColor> colors(const QList<RgbColour> &values);
    // `colour` mixed `share` (0..1) of the way towards black, for the dark end of a gradient.
    [[nodiscard]] static QColor towardsBlack(const QColor &colour, double share);
};

} // namespace tazu
