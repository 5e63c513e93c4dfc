#include "app/ui/kit/icon.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace tazu {

namespace {

// Sizes and colours kept per icon; a place that draws more of them starts over.
constexpr std::size_t kDrawnKept = 8;

} // namespace

struct Icon::Drawn {
    QSize size;
    qreal ratio;
    QRgba64 colour;
    QImage image;
};

Icon Icon::fromSvg(const QByteArray &svg) {
    Icon icon;
    auto renderer = std::make_shared<QSvgRenderer>(svg);
    if (renderer->isValid()) {
        icon._svg = std::move(renderer);
        icon._drawn = std::make_shared<std::vector<Drawn>>();
    }
    return icon;
}

void Icon::paint(QPainter &painter, const QRectF &box, const QColor &colour) const {
    if (!_svg || box.isEmpty()) {
        return;
    }
    // Drawn at the device's own pixel density, then tinted through its own coverage.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize size(static_cast<int>(std::ceil(box.width() * ratio)), static_cast<int>(std::ceil(box.height() * ratio)));
    const QRgba64 tint = colour.rgba64();
    const auto same = [&](const Drawn &drawn) {
        return drawn.size == size && drawn.ratio == ratio && drawn.colour == tint;
    };
    auto found = std::find_if(_drawn->begin(), _drawn->end(), same);
    if (found == _drawn->end()) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            _svg->render(&p, QRectF(0, 0, image.width(), image.height()));
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(image.rect(), colour);
        }
        image.setDevicePixelRatio(ratio);
        if (_drawn->size() >= kDrawnKept) {
            _drawn->clear();
        }
        found = _drawn->insert(_drawn->end(), Drawn{size, ratio, tint, std::move(image)});
    }
    painter.drawImage(box.topLeft(), found->image);
}

} // namespace tazu
