#pragma once

#include <QPainterPath>
#include <QRectF>

namespace tazu {

// Four corner radii of a box, clockwise from the top left.
struct Corners final {
    double topLeft = 0;
    double topRight = 0;
    double bottomRight = 0;
    double bottomLeft = 0;

    [[nodiscard]] static Corners all(double r) { return {r, r, r, r}; }
    // The outline of `box` with these corners, each kept within half the box.
    [[nodiscard]] QPainterPath path(const QRectF &box) const;

    friend bool operator==(const Corners &, const Corners &) = default;
};

} // namespace tazu
