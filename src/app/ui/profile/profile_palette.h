#pragma once

#include <QColor>

namespace tazu {

// Stored profile colours are 0xRRGGBB integers; only the low 24 bits count.
struct ProfilePalette final {
    [[nodiscard]] static QColor color(qint64 value);
    // `colour` mixed `share` (0..1) of the way towards black, for the dark end of a gradient.
    [[nodiscard]] static QColor towardsBlack(const QColor &colour, double share);
};

} // namespace tazu
