#include "app/ui/kit/icon.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace tazu {

Icon Icon::fromSvg(const QByteArray &svg) {
    Icon icon;
    auto renderer = std::make_shared<QSvgRenderer>(svg);
    if (renderer->isValid()) {
        icon._svg = std::move(renderer);
    }
    return icon;
}

void Icon::paint(QPainter &painter, const QRectF &box, const QColor &colour) const {
    if (!_svg || box.isEmpty()) {
        return;
    }
    // Drawn at the device's own pixel density, then tinted through its own coverage.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QImage image(static_cast<int>(std::ceil(box.width() * ratio)), static_cast<int>(std::ceil(box.height() * ratio)),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        _svg->render(&p, QRectF(0, 0, image.width(), image.height()));
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), colour);
    }
    image.setDevicePixelRatio(ratio);
    painter.drawImage(box.topLeft(), image);
}

} // namespace tazu
