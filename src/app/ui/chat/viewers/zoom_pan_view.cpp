/*
 * Draws a still image or a running GIF under a transformation made of one scale and one offset.
 * The picture is first fitted into the widget, and a fitted point p is then drawn at p * scale +
 * offset. Wheel, drag and resize change these values or the fit beneath them, and each then clamps
 * the offset so that painting and hit testing see a valid position.
 */
#include "app/ui/chat/viewers/zoom_pan_view.h"

#include "app/media/image_tools.h"

#include <QBuffer>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tazu {

namespace {

// Sharp enough for a zoom on a large screen, within the decoder's default limit.
constexpr int kPictureBound = 4096;
// One wheel notch.
constexpr double kNotch = 120;

} // namespace

ZoomPanView::ZoomPanView(const QByteArray &bytes, double maxScale, QWidget *parent)
    : QWidget(parent), _maxScale(maxScale) {
    if (bytes.startsWith("GIF")) {
        // QMovie reads from this buffer while it plays, so the buffer is a member and is declared
        // before the movie, which makes it outlive the movie.
        _gifData = std::make_unique<QBuffer>();
        _gifData->setData(bytes);
        _gifData->open(QIODevice::ReadOnly);
        auto movie = std::make_unique<QMovie>(_gifData.get());
        if (movie->isValid()) {
            _movie = std::move(movie);
            connect(_movie.get(), &QMovie::frameChanged, this, [this] { update(); });
            _movie->start();
        }
    }
    // Also reached by data that starts like a GIF but that QMovie rejects; it gets a second chance
    // as a still image.
    if (!_movie) {
        try {
            _image = ImageTools::decodeBoundedNow(bytes, kPictureBound).image;
        } catch (const std::exception &) {
            // Black, and a tap anywhere closes the viewer.
        }
    }
}

// Defined here because the header only forward-declares QBuffer and QMovie, and unique_ptr needs
// the complete types to delete them.
ZoomPanView::~ZoomPanView() = default;

QSizeF ZoomPanView::_pictureSize() const {
    if (_movie) {
        return _movie->currentImage().size();
    }
    return _image.size();
}

// The picture's place at scale 1, enlarged if it is small: 400x200 in an 800x600 widget becomes
// 800x400 at (0, 100). Empty when there is no picture or no area.
QRectF ZoomPanView::_fitted() const {
    const QSizeF picture = _pictureSize();
    if (picture.isEmpty() || width() <= 0 || height() <= 0) {
        return {};
    }
    const QSizeF fitted = picture.scaled(size(), Qt::KeepAspectRatio);
    return {QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted};
}

std::optional<QRectF> ZoomPanView::pictureRect() const {
    const QRectF fitted = _fitted();
    if (fitted.isEmpty()) {
        return std::nullopt;
    }
    return QRectF(fitted.topLeft() * _scale + _offset, fitted.size() * _scale);
}

// Works on each axis alone. With that 800x400 fit at scale 2 the picture is 1600x800 and starts at
// (0, 200), so x may run from -800 to 0 and y from -400 to -200.
void ZoomPanView::_clampOffset() {
    const QRectF fitted = _fitted();
    if (fitted.isEmpty()) {
        return;
    }
    const QSizeF drawn = fitted.size() * _scale;
    const auto clampAxis = [](double offset, double start, double length, double area) {
        // Centred while smaller than the area, else never leaving a gap at an edge.
        if (length <= area) {
            return (area - length) / 2 - start;
        }
        // The lower bound stays below the upper one because length is greater than area here, as
        // std::clamp requires.
        return std::clamp(offset, area - length - start, -start);
    };
    const QPointF start = fitted.topLeft() * _scale;
    _offset.setX(clampAxis(_offset.x(), start.x(), drawn.width(), width()));
    _offset.setY(clampAxis(_offset.y(), start.y(), drawn.height(), height()));
}

void ZoomPanView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const std::optional<QRectF> box = pictureRect();
    if (!box) {
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(*box, _movie ? _movie->currentImage() : _image);
}

void ZoomPanView::wheelEvent(QWheelEvent *event) {
    const double notches = event->angleDelta().y() / kNotch;
    if (notches == 0) {
        return;
    }
    // Fractions of a notch count too: an angle of 60 is half a notch and multiplies the scale by
    // the square root of 1.25.
    const double next = std::clamp(_scale * std::pow(kStep, notches), 1.0, _maxScale);
    // The point under the pointer stays where it is.
    const QPointF at = event->position();
    // Must come before the scale is replaced, since it needs the ratio of new to old. With the
    // pointer at 400, offset 0 and scale 1 to 1.25, the offset becomes -100, and 400 * 1.25 - 100
    // is 400 again.
    _offset = at - (at - _offset) * (next / _scale);
    _scale = next;
    _clampOffset();
    update();
    event->accept();
}

void ZoomPanView::mousePressEvent(QMouseEvent *event) {
    // At scale 1 the whole picture is already visible, so a press starts no pan.
    if (event->button() == Qt::LeftButton && _scale > 1) {
        _dragFrom = event->position();
    }
    event->accept();
}

void ZoomPanView::mouseMoveEvent(QMouseEvent *event) {
    if (_dragFrom) {
        _offset += event->position() - *_dragFrom;
        // Each move adds only the step since the last one, so after pushing against an edge the
        // picture follows as soon as the pointer turns back.
        _dragFrom = event->position();
        _clampOffset();
        update();
    }
    event->accept();
}

void ZoomPanView::mouseReleaseEvent(QMouseEvent *event) {
    _dragFrom.reset();
    event->accept();
}

void ZoomPanView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The fit depends on the widget's size, so an offset valid before may leave a gap now; the
    // scale is kept.
    _clampOffset();
}

} // namespace tazu
