/*
 * Paints a renderer's current frame into a widget, scaled to cover or fit, optionally mirrored and
 * with rounded corners. The renderer's frameChanged signal only asks for a repaint; paintEvent()
 * then fetches the frame itself, so the view stores no picture. The view holds a reference to the
 * renderer, which must outlive it.
 */
#include "app/ui/call/call_video.h"

#include "app/rtc/rtc_video_renderer.h"

#include <QPainter>
#include <QPainterPath>

namespace tazu {

CallVideoView::CallVideoView(RtcVideoRenderer &renderer, bool mirror, bool cover, QWidget *parent)
    : QWidget(parent), _renderer(renderer), _mirror(mirror), _cover(cover) {
    connect(&renderer, &RtcVideoRenderer::frameChanged, this, qOverload<>(&QWidget::update));
}

void CallVideoView::setCover(bool cover) {
    if (_cover != cover) {
        _cover = cover;
        update();
    }
}

void CallVideoView::setRadius(double radius) {
    _radius = radius;
    update();
}

QRectF CallVideoView::frameRect() const {
    const QSizeF frame = _renderer.frameSize();
    if (frame.isEmpty()) {
        return rect();
    }
    const QSizeF box = size();
    // For a 1600 × 900 frame in a 400 × 400 box, covering gives about 711 × 400 with the left edge
    // near -156, and fitting gives 400 × 225 starting at 87.5 from the top.
    const QSizeF scaled = frame.scaled(box, _cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    return QRectF(QPointF((box.width() - scaled.width()) / 2, (box.height() - scaled.height()) / 2), scaled);
}

void CallVideoView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    if (_radius > 0) {
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), _radius, _radius);
        // The clip is set before the black fill, so the fill is rounded along with the picture.
        painter.setClipPath(clip);
    }
    painter.fillRect(rect(), Qt::black);
    const QImage frame = _renderer.frame();
    if (frame.isNull()) {
        return;
    }
    // Video moves every frame: nearest-pixel scaling keeps the paint cheap.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    QRectF target = frameRect();
    if (_mirror) {
        painter.translate(width(), 0);
        painter.scale(-1, 1);
        // The flip sends x to width - x, so the target is moved to its mirror place first: in a
        // 100 wide view, 10 to 50 becomes 50 to 90 and lands on 10 to 50 again.
        target.moveLeft(width() - target.right());
    }
    painter.drawImage(target, frame);
}

bool videoCoversByDefault(QSize video, int rotation, QSize box, bool sharedScreen) {
    if (sharedScreen || video.isEmpty() || box.isEmpty()) {
        return false;
    }
    // A quarter turn swaps the sides: 1280 × 720 turned by 90 counts as 720 × 1280, so it covers a
    // tall box. A square counts as wide.
    if (rotation % 180 != 0) {
        video.transpose();
    }
    const bool videoWide = video.width() >= video.height();
    const bool boxWide = box.width() >= box.height();
    return videoWide == boxWide;
}

} // namespace tazu
