/*
 * Plays the two motions of a row, an opening slot on entrance and a break-up into dust on
 * deletion. Each class runs one Animation from 0 to 1; the owner asks slot() or height() for the
 * room the row takes and paint() for its picture, and both follow from the animation's current
 * value. MessageVanish waits for the first painted(), which leads through _capture() to _start().
 * When no picture could be taken, the same run fades the live row through the child callback.
 */
#include "app/ui/chat/feed/message_motion.h"

#include "app/ui/kit/animation.h"

#include <QImage>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace tazu {

namespace {

// Caps the density of the capture: a row on a screen of ratio 3 is captured at 2.
constexpr double kMotionMaxRatio = 2;

} // namespace

MessageAppear::MessageAppear(bool animate, bool fromRight, std::function<void()> frame, QObject *parent)
    : QObject(parent), _fromRight(fromRight), _c(new Animation(this)) {
    if (animate) {
        _c->start(0, 1, kDuration, Curve::linear, [frame = std::move(frame)](double) { frame(); });
    } else {
        // Both ends are 1, so running() reads a finished entrance and slot() gives the full
        // height; the frame callback is not used.
        _c->start(1, 1, std::chrono::milliseconds(0), Curve::linear, {});
    }
}

MessageAppear::~MessageAppear() = default;

bool MessageAppear::running() const {
    return _c->value() < 1;
}

double MessageAppear::slot(double height) const {
    return running() ? curveAt(Curve::easeOutCubic, _c->value()) * height : height;
}

void MessageAppear::paint(QPainter &painter, QSizeF size, const std::function<void(QPainter &)> &child) const {
    if (!running()) {
        child(painter);
        return;
    }
    const double v = _c->value();
    const double e = curveAt(Curve::easeOutCubic, v);
    const double box = e * size.height();
    painter.save();
    // Set before the transforms, so that the clip stays in slot coordinates; intersecting keeps
    // the caller's own clip.
    painter.setClipRect(QRectF(0, 0, size.width(), box), Qt::IntersectClip);
    painter.setOpacity(painter.opacity() * curveAt(Curve::easeOut, v));
    // At the bottom of its slot, lower by the slide, grown about its corner.
    painter.translate(0, box - size.height() + (1 - e) * kSlide);
    const QPointF corner(_fromRight ? size.width() : 0, size.height());
    const double scale = kFromScale + (1 - kFromScale) * e;
    // Moving the corner to the origin and back around the scaling keeps that corner in place; at e
    // = 0.5 the scale is 0.95.
    painter.translate(corner);
    painter.scale(scale, scale);
    painter.translate(-corner);
    child(painter);
    painter.restore();
}

MessageVanish::MessageVanish(Capture capture, std::function<void()> frame, QObject *parent)
    : QObject(parent), _source(std::move(capture)), _frame(std::move(frame)), _c(new Animation(this)) {}

MessageVanish::~MessageVanish() = default;

void MessageVanish::painted() {
    // The flag is not cleared again, so the repaints during the animation don't take a second
    // capture.
    if (_scheduled) {
        return;
    }
    _scheduled = true;
    // Bound to this object: a row dropped before then captures nothing.
    QTimer::singleShot(0, this, [this] { _capture(); });
}

void MessageVanish::_capture() {
    const std::optional<Source> source = _source ? _source() : std::nullopt;
    if (!source) {
        // Not shown: nothing starts; the row goes with its message.
        return;
    }
    const QSizeF size = source->size;
    // Finiteness is tested first because clamp would let a NaN through.
    const double ratio = std::clamp(std::isfinite(source->devicePixelRatio) ? source->devicePixelRatio : 1.0, 1.0,
                                    kMotionMaxRatio);
    const double w = std::ceil(size.width() * ratio);
    const double h = std::ceil(size.height() * ratio);
    // A row of a huge message would ask for gigabytes: it fades instead.
    if (!(size.width() > 0 && size.height() > 0) || w * h > double(kMaxCapturePixels)) {
        _start();
        return;
    }
    QImage image(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        _start();
        return;
    }
    // With the ratio set, the source paints in its usual logical units and still fills every
    // device pixel.
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    bool ok = false;
    {
        // The inner scope ends the painter before the image is moved into the pixmap.
        QPainter painter(&image);
        ok = painter.isActive() && source->paint(painter);
    }
    if (ok) {
        _ratio = ratio;
        _image = QPixmap::fromImage(std::move(image));
        // The sprites take device pixels from it.
        _image.setDevicePixelRatio(1);
        _size = size;
        _dust.emplace(size);
    }
    // After a failed paint _image is still null, so captured() is false and this run is a fade.
    _start();
}

void MessageVanish::_start() {
    _started = true;
    _c->start(0, 1, kDuration, Curve::linear, [this](double) { _frame(); });
}

double MessageVanish::height(double fullHeight) const {
    if (!captured()) {
        return fullHeight;
    }
    // The captured height holds until kHold, then closes over the rest: at 0.725 closing is (0.725
    // - 0.45) / 0.55 = 0.5.
    const double closing = std::clamp((_c->value() - kHold) / (1 - kHold), 0.0, 1.0);
    return (1 - curveAt(Curve::easeInOut, closing)) * _size.height();
}

void MessageVanish::paint(QPainter &painter, const std::function<void(QPainter &)> &child) const {
    if (captured() && _dust) {
        DustPainter(_image, _ratio, *_dust, _c->value()).paint(painter);
        return;
    }
    painter.save();
    painter.setOpacity(painter.opacity() * (1 - _c->value()));
    child(painter);
    painter.restore();
}

} // namespace tazu
