/*
 * Builds each shape as a closed path around a centre and fills it with one colour, without an
 * outline. The shapes keep no state, and the painter's pen and brush are left as they were.
 */
#include "app/ui/widgets/pictures/profile_shapes.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace tazu {

namespace {

constexpr int kStarVertices = 10;
constexpr double kStarInner = 0.45;

} // namespace

void drawStar(QPainter &painter, QPointF centre, const QColor &colour, double radius) {
    QPainterPath path;
    for (int k = 0; k < kStarVertices; ++k) {
        // Steps of 36 degrees, starting at -90: y grows downwards, so the first point is straight
        // up.
        const double angle = k * std::numbers::pi / 5 - std::numbers::pi / 2;
        // Even points are tips and odd ones notches: a radius of 10 gives 10 and 4.5 in turn.
        const double d = k % 2 == 0 ? radius : kStarInner * radius;
        const QPointF at = centre + QPointF(d * std::cos(angle), d * std::sin(angle));
        if (k == 0) {
            path.moveTo(at);
        } else {
            path.lineTo(at);
        }
    }
    path.closeSubpath();
    painter.fillPath(path, colour);
}

void drawHeart(QPainter &painter, QPointF centre, const QColor &colour, double size) {
    const double x = centre.x();
    const double y = centre.y();
    const double s = size;
    // Starts at the lower tip, goes up the left side to the notch and back down the right. For a
    // size of 20 the tip is 7 below the centre and the notch 4 above.
    QPainterPath path({x, y + 0.35 * s});
    path.cubicTo({x - 0.6 * s, y - 0.05 * s}, {x - 0.3 * s, y - 0.55 * s}, {x, y - 0.2 * s});
    path.cubicTo({x + 0.3 * s, y - 0.55 * s}, {x + 0.6 * s, y - 0.05 * s}, {x, y + 0.35 * s});
    path.closeSubpath();
    painter.fillPath(path, colour);
}

void drawSparkle(QPainter &painter, QPointF centre, const QColor &colour, double radius) {
    if (radius <= 0) {
        return;
    }
    const double x = centre.x();
    const double y = centre.y();
    QPainterPath path({x, y - radius});
    // The centre as control point bends each side inwards: for a radius of 8 the middle of this
    // one lies 2 right and 2 up from the centre, not 4 and 4.
    path.quadTo(centre, {x + radius, y});
    path.quadTo(centre, {x, y + radius});
    path.quadTo(centre, {x - radius, y});
    path.quadTo(centre, {x, y - radius});
    path.closeSubpath();
    painter.fillPath(path, colour);
}

} // namespace tazu
