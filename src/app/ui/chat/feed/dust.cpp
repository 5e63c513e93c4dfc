#include "app/ui/chat/feed/dust.h"

#include "app/ui/kit/animation.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace tazu {

namespace {

// Sizes come from peers' content: anything beyond this is treated as this.
constexpr double kLargest = 1e7;
constexpr double kLife = 0.5;
constexpr double kTurn = 0.8;
constexpr double kShrink = 0.5;
constexpr double kLift = 12;
constexpr float kDriftX = 20;
constexpr float kDriftXRange = 60;
constexpr float kDriftY = 18;
constexpr float kDriftYRange = 55;
constexpr float kSweep = 0.42F;
constexpr float kJitter = 0.12F;

double sane(double v) {
    return std::isfinite(v) ? std::clamp(v, 0.0, kLargest) : 0.0;
}

double lifeOf(double t, float delay) {
    return std::clamp((t - double(delay)) / kLife, 0.0, 1.0);
}

} // namespace

Dust::Dust(QSizeF size) {
    const double w = sane(size.width());
    const double h = sane(size.height());
    // A very long and thin row would get thousands of cells along its long
    // side; no side takes more than the whole count.
    cell = std::max({std::sqrt(w * h / kCells), kMinCell, std::max(w, h) / kCells});
    const int columns = int(std::ceil(w / cell));
    const int rows = int(std::ceil(h / cell));
    count = columns * rows;
    const auto n = size_t(count);
    x.resize(n);
    y.resize(n);
    vx.resize(n);
    vy.resize(n);
    delay.resize(n);
    std::mt19937 random(std::uint32_t(std::lround(w) * 31 + std::lround(h)));
    const auto uniform = [&random] { return float(double(random()) / 4294967296.0); };
    size_t i = 0;
    for (int j = 0; j < rows; ++j) {
        for (int k = 0; k < columns; ++k, ++i) {
            x[i] = float(k * cell);
            y[i] = float(j * cell);
            vx[i] = kDriftX + kDriftXRange * uniform();
            vy[i] = -(kDriftY + kDriftYRange * uniform());
            delay[i] = kSweep * x[i] / float(w) + kJitter * uniform();
        }
    }
}

int DustPainter::alive() const {
    int n = 0;
    for (int i = 0; i < _dust.count; ++i) {
        n += lifeOf(_t, _dust.delay[size_t(i)]) < 1 ? 1 : 0;
    }
    return n;
}

void DustPainter::paint(QPainter &painter) const {
    if (_image.isNull() || _dust.count == 0) {
        return;
    }
    std::vector<QPainter::PixmapFragment> sprites;
    sprites.reserve(size_t(_dust.count));
    const double source = _dust.cell * _ratio;
    // The last cells of a row and column stick out of the picture; a
    // fragment reaching past it reads memory beyond its pixels.
    const QRectF picture(QPointF(0, 0), QSizeF(_image.size()));
    for (size_t i = 0; i < size_t(_dust.count); ++i) {
        const double p = lifeOf(_t, _dust.delay[i]);
        if (p >= 1) {
            continue;
        }
        const QRectF from = QRectF(_dust.x[i] * _ratio, _dust.y[i] * _ratio, source, source) & picture;
        if (from.isEmpty()) {
            continue;
        }
        const double e = curveAt(Curve::easeOut, p);
        const double angle = kTurn * p;
        const double scale = (1 - kShrink * p) / _ratio;
        // The sprite turns about its top-left corner; the batch draw places
        // centres, so the centre is found from the corner.
        const double left = _dust.x[i] + _dust.vx[i] * e;
        const double top = _dust.y[i] + _dust.vy[i] * e - kLift * p * p;
        const double halfW = from.width() * scale / 2;
        const double halfH = from.height() * scale / 2;
        const double c = std::cos(angle);
        const double s = std::sin(angle);
        const QPointF centre(left + halfW * c - halfH * s, top + halfW * s + halfH * c);
        sprites.push_back(QPainter::PixmapFragment::create(centre, from, scale, scale,
                                                           angle * 180 / std::numbers::pi, 1 - p));
    }
    if (sprites.empty()) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawPixmapFragments(sprites.data(), int(sprites.size()), _image);
    painter.restore();
}

} // namespace tazu
