#include "app/ui/kit/drawing_cache.h"

#include <QPaintEngine>
#include <QPainter>
#include <QWidget>

#include <cmath>

namespace tazu {

void DrawingCache::paint(QPainter &painter, const QWidget &widget, const Draw &draw) {
    // A picture only saves work where pixels are drawn; a device that
    // records the drawing (a printer, a test's) gets it as it is.
    if (painter.paintEngine() == nullptr || painter.paintEngine()->type() != QPaintEngine::Raster) {
        draw(painter);
        return;
    }
    const qreal ratio = widget.devicePixelRatioF();
    const QSize pixels(int(std::ceil(widget.width() * ratio)), int(std::ceil(widget.height() * ratio)));
    if (_picture.isNull() || _picture.size() != pixels || _picture.devicePixelRatio() != ratio) {
        QPixmap picture(pixels);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter into(&picture);
        draw(into);
        into.end();
        _picture = std::move(picture);
    }
    painter.drawPixmap(0, 0, _picture);
}

} // namespace tazu
