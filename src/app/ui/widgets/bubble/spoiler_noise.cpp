/*
 * Covers rectangles with a moving texture of dots. tile() draws the dots once as a white mask,
 * tinted() multiplies a colour into the mask's alpha and keeps the result, and paint() uses that
 * image as a brush. The motion comes from shifting the brush origin alone, so a new phase needs no
 * new image. The tint cache is a shared static without a lock, so calls belong on one thread.
 */
#include "app/ui/widgets/bubble/spoiler_noise.h"

#include <QHash>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace tazu::spoiler_noise {

namespace {

constexpr qsizetype kMaxTints = 64;

// Plain arithmetic instead of the painter, so that the tile comes out the
// same on every processor.
QImage drawTile() {
    // The seed is fixed and the standard defines this generator's output, which it does not do for
    // the library's distributions; hence the hand-made `uniform`. It keeps 24 bits and divides by
    // 2^24, giving values from 0 up to but not including 1.
    std::mt19937 random(3);
    const auto uniform = [&random] { return static_cast<double>(random() >> 8) / static_cast<double>(1U << 24); };
    std::vector<double> alpha(static_cast<size_t>(kTile * kTile), 0.0);
    for (int dot = 0; dot < kDots; ++dot) {
        // The four draws per dot come from one sequence, so adding or reordering a draw changes
        // the whole pattern.
        const double opacity = 0.35 + 0.65 * uniform();
        const double cx = kTile * uniform();
        const double cy = kTile * uniform();
        const double radius = 0.45 + 0.7 * uniform();
        // Dots near an edge wrap round, so the tiles meet without a seam.
        for (int y = 0; y < kTile; ++y) {
            for (int x = 0; x < kTile; ++x) {
                double dx = std::abs(x + 0.5 - cx);
                double dy = std::abs(y + 0.5 - cy);
                // Takes the shorter way round the tile: a dot at 39.5 and the pixel centre 0.5 are
                // 39 apart directly but 1 apart across the edge.
                dx = std::min(dx, kTile - dx);
                dy = std::min(dy, kTile - dy);
                // Gives a dot a soft rim one pixel wide: full cover up to `radius` - 0.5, none
                // from `radius` + 0.5.
                const double coverage = std::clamp(radius + 0.5 - std::sqrt(dx * dx + dy * dy), 0.0, 1.0);
                double &a = alpha[static_cast<size_t>(y * kTile + x)];
                // Overlapping dots build up without passing 1: 0.5 over 0.5 gives 0.75.
                a += opacity * coverage * (1 - a);
            }
        }
    }
    QImage image(kTile, kTile, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < kTile; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < kTile; ++x) {
            const int a = static_cast<int>(std::lround(alpha[static_cast<size_t>(y * kTile + x)] * 255));
            // The format is premultiplied, so white at alpha `a` has `a` in each channel.
            line[x] = qRgba(a, a, a, a);
        }
    }
    return image;
}

} // namespace

const QImage &tile() {
    static const QImage image = drawTile();
    return image;
}

// The returned reference points into the cache, so use or copy it before asking for another
// colour, which may clear or rearrange the entries.
const QImage &tinted(QColor colour) {
    static QHash<QRgb, QImage> cache;
    const QRgb key = colour.rgba();
    const auto found = cache.constFind(key);
    if (found != cache.constEnd()) {
        return *found;
    }
    // A theme fade passes through many colours; keep the cache small.
    if (cache.size() >= kMaxTints) {
        cache.clear();
    }
    const QImage &source = tile();
    QImage image(source.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < source.height(); ++y) {
        const auto *from = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        auto *to = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < source.width(); ++x) {
            const int a = qAlpha(from[x]) * qAlpha(key) / 255;
            to[x] = qPremultiply(qRgba(qRed(key), qGreen(key), qBlue(key), a));
        }
    }
    return *cache.insert(key, image);
}

void paint(QPainter &painter, QPointF origin, const QList<QRectF> &rects, QColor colour, double phase) {
    if (rects.isEmpty()) {
        return;
    }
    // At phase 0.25 the dust stands 10 px right and 5 px down. At phase 1 it has moved one whole
    // tile and the bob is back at 0, so the loop restarts without a jump.
    const QPointF shift(kTile * phase, kBob * std::sin(2 * std::numbers::pi * phase));
    const QBrush brush(tinted(colour));
    const QPointF savedOrigin = painter.brushOrigin();
    // Tying the brush to `origin` makes the dust travel with the text and run on unbroken from one
    // rectangle to the next.
    painter.setBrushOrigin(origin + shift);
    for (const QRectF &rect : rects) {
        painter.fillRect(rect.translated(origin), brush);
    }
    painter.setBrushOrigin(savedOrigin);
}

} // namespace tazu::spoiler_noise
