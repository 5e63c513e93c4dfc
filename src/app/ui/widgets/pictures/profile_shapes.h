#pragma once

#include <QColor>
#include <QPointF>

class QPainter;

namespace tazu {

// The small shapes that frames and particle effects share, filled in `colour`.
// A five-pointed star, point up, of outer radius `radius`.
void drawStar(QPainter &painter, QPointF centre, const QColor &colour, double radius);
// A heart about `size` across.
void drawHeart(QPainter &painter, QPointF centre, const QColor &colour, double size);
// A four-pointed star with concave sides; nothing for a radius of 0 or less.
void drawSparkle(QPainter &painter, QPointF centre, const QColor &colour, double radius);

} // namespace tazu
