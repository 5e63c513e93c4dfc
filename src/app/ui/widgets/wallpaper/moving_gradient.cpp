/*
 * Renders drifting colours into a small off-screen image and stretches it over the view. Each loop
 * tick goes through setPhase(), which stores the phase, redraws the frame and asks for a repaint;
 * painting itself only scales the finished frame. Showing, hiding and a change of the motion
 * switch decide whether the loop runs.
 */
#include "app/ui/widgets/wallpaper/moving_gradient.h"

#include "app/ui/kit/animation.h"
#include "app/ui/widgets/wallpaper/gradient_painter.h"

#include <QPainter>

#include <cmath>

namespace tazu {

MovingGradient::MovingGradient(QList<QRgb> colors, QWidget *parent)
    : QWidget(parent), _colors(std::move(colors)), _loop(new Animation(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&Animation::motionSwitch(), &MotionSwitch::changed, this, &MovingGradient::_run);
}

MovingGradient::~MovingGradient() = default;

bool MovingGradient::isMoving() const {
    return _loop->isRunning();
}

void MovingGradient::_run() {
    if (isVisible() && !Animation::reducedMotion()) {
        if (!_loop->isRunning()) {
            // Two colours at phase exactly 0 paint the still diagonal: the
            // loop's restart shows 1 instead, whose blobs are those of 0.
            _loop->loop(kLoop, [this](double phase) { setPhase(phase == 0 ? 1 : phase); });
        }
        return;
    }
    _loop->stop();
    // A hidden view skips the redraw, since showEvent() draws again before anything is painted.
    if (!isVisible()) {
        return;
    }
    setPhase(0);
}

void MovingGradient::setPhase(double phase) {
    _phase = phase;
    _draw();
    update();
}

void MovingGradient::_draw() {
    // At 800x600 with a device pixel ratio of 2 this gives 1600x1200, then a 400x300 frame.
    const QSizeF pixels = QSizeF(size()) * devicePixelRatioF() * kFrameScale;
    // At least one pixel each way, so that an empty view still has an image QPainter can open.
    const QSize frameSize(std::max(1, static_cast<int>(std::ceil(pixels.width()))),
                          std::max(1, static_cast<int>(std::ceil(pixels.height()))));
    if (_frame.size() != frameSize) {
        _frame = QImage(frameSize, QImage::Format_ARGB32_Premultiplied);
    }
    QPainter painter(&_frame);
    GradientPainter::paint(painter, frameSize, _colors, _phase);
}

void MovingGradient::resizeEvent(QResizeEvent *) {
    _draw();
}

void MovingGradient::showEvent(QShowEvent *) {
    _draw();
    _run();
}

void MovingGradient::hideEvent(QHideEvent *) {
    _loop->stop();
}

void MovingGradient::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), _frame);
}

} // namespace tazu
