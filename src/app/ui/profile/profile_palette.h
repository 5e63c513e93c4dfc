#pragma once

#include <QColor>

namespace tazu {

// Stored profile colours are 0xRRGGBB integers; only the low 24 bits count.
struct ProfilePalette final {
    [[nodiscard]] static QColor color(qint64 value);
};

} // namespace tazu
