#pragma once

#include <QRgb>

namespace tazu {

// The program's own chat colours of one application theme; every screen
// reads them.
struct TazuColors final {
    QRgb background = 0;
    QRgb background2 = 0;
    QRgb bubbleIn = 0;
    QRgb bubble = 0;
    QRgb textIn = 0;
    QRgb textOut = 0;
    QRgb timeIn = 0;
    QRgb timeOut = 0;
    QRgb checks = 0;
    QRgb link = 0;
    QRgb online = 0;
    QRgb unread = 0;
    QRgb muted = 0;
    QRgb divider = 0;
    QRgb selected = 0;
    QRgb panel = 0;

    // Every colour moved towards `other`'s by t, as a theme change animates.
    [[nodiscard]] TazuColors lerp(const TazuColors &other, double t) const;

    friend bool operator==(const TazuColors &, const TazuColors &) = default;
};

} // namespace tazu
