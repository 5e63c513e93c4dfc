/*
 * Paints a soft gradient from a list of colours: nothing for none, a plain fill for one, a
 * diagonal for two at rest, and otherwise overlapping radial blobs on the first colour. The static
 * paint draws on any painter at a given phase. The widget calls it into a pixmap and repeats that
 * only when its size in device pixels changes.
 */
#include "app/ui/widgets/wallpaper/gradient_painter.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <array>
#include <cmath>
#include <numbers>

namespace tazu {

namespace {

// Where each blob rests, in fractions of the area; colours past four reuse them.
constexpr std::array<QPointF, 4> kAnchors{QPointF(0.82, 0.12), QPointF(0.3, 0.3), QPointF(0.18, 0.88),
                                          QPointF(0.7, 0.72)};
constexpr double kSwayX = 0.18;
constexpr double kSwayY = 0.14;
constexpr double kReach = 0.85;

} // namespace

GradientPainter::GradientPainter(QList<QRgb> colors, double phase, QWidget *parent)
    : QWidget(parent), _colors(std::move(colors)), _phase(phase) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GradientPainter::paint(QPainter &painter, const QSizeF &size, const QList<QRgb> &colors, double phase) {
    const QRectF area(QPointF(0, 0), size);
    if (colors.isEmpty()) {
        return;
    }
    if (colors.size() == 1) {
        painter.fillRect(area, QColor::fromRgba(colors[0]));
        return;
    }
    // Two colours at another phase fall through to the blobs, since the diagonal has nothing that
    // could move.
    if (colors.size() == 2 && phase == 0) {
        QLinearGradient diagonal(area.topRight(), area.bottomLeft());
        diagonal.setColorAt(0, QColor::fromRgba(colors[0]));
        diagonal.setColorAt(1, QColor::fromRgba(colors[1]));
        painter.fillRect(area, diagonal);
        return;
    }
    painter.fillRect(area, QColor::fromRgba(colors[0]));
    const double w = size.width();
    const double h = size.height();
    const double radius = kReach * std::max(w, h);
    for (qsizetype i = 0; i < colors.size(); ++i) {
        const QPointF anchor = kAnchors[static_cast<size_t>(i % 4)];
        // Each colour starts a quarter turn after the one before, and a phase of 1 is a full turn,
        // which ends where it began. Blob 0 at phase 0 has its centre at x = 0.82 + 0.18 = 1.0 of
        // the width and y = 0.12 of the height.
        const double a = static_cast<double>(i) * std::numbers::pi / 2 + phase * 2 * std::numbers::pi;
        // Odd blobs circle the other way.
        const double s = i % 2 == 0 ? 1 : -1;
        const QPointF centre((anchor.x() + kSwayX * std::cos(a)) * w, (anchor.y() + kSwayY * std::sin(s * a)) * h);
        QRadialGradient blob(centre, radius);
        QColor colour = QColor::fromRgba(colors[i]);
        blob.setColorAt(0, colour);
        // Fades to the same colour without alpha, so that the edge does not turn dark.
        colour.setAlpha(0);
        blob.setColorAt(1, colour);
        painter.fillRect(area, blob);
    }
}

void GradientPainter::paintEvent(QPaintEvent *) {
    const QSize pixels = size() * devicePixelRatioF();
    if (_cache.size() != pixels) {
        _cache = QPixmap(pixels);
        // Set before painting, so that paint can work in logical pixels.
        _cache.setDevicePixelRatio(devicePixelRatioF());
        _cache.fill(Qt::transparent);
        QPainter into(&_cache);
        paint(into, size(), _colors, _phase);
    }
    QPainter(this).drawPixmap(0, 0, _cache);
}

} // namespace tazu
