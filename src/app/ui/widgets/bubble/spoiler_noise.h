#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace tazu {

// The moving dust that covers hidden text: one 40 px tile of fixed dots,
// made once per process, tiled over the hidden glyphs in the text colour.
namespace spoiler_noise {

inline constexpr int kTile = 40;
inline constexpr int kDots = 150;
// One loop moves the dust one tile to the right and bobs it by this much.
inline constexpr double kBob = 5;

// White dots on transparency.
[[nodiscard]] const QImage &tile();
// The tile's coverage in `colour`; kept per colour.
[[nodiscard]] const QImage &tinted(QColor colour);
// Fills `rects` (relative to `origin`) with the dust at `phase` in 0..1.
void paint(QPainter &painter, QPointF origin, const QList<QRectF> &rects, QColor colour, double phase);

} // namespace spoiler_noise

} // namespace tazu
