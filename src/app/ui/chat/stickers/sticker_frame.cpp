/*
 * Shows a picture that can be dragged and zoomed inside a shape, and draws the same view into an
 * image of another size. Mouse, wheel and pinch input change _offset and _zoom, which _clamp()
 * then brings back into range before a repaint. paintEvent() and render() share _paintLayers(), so
 * the sticker matches the screen apart from the checkerboard. Positions and sizes are in the
 * frame's logical pixels, and render() scales the painter instead of recomputing them.
 */
#include "app/ui/chat/stickers/sticker_frame.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tazu {

namespace {

constexpr double kCheckerCell = 15;
constexpr QRgb kCheckerLight = 0xFFE0E0E0;
constexpr QRgb kCheckerDark = 0xFFBDBDBD;

constexpr int kCaptionPx = 30;
constexpr double kCaptionLineHeight = 1.1;
constexpr double kCaptionStroke = 6;
constexpr double kCaptionSide = 18;
// The caption's centre, from the frame's centre (0) to its bottom edge (1).
constexpr double kCaptionPlace = 0.78;

// One wheel notch (120 units) zooms by this factor.
constexpr double kWheelStep = 1.2;
constexpr double kWheelNotch = 120;

// Rounds the cell count up and crops the last ones: an edge of 288 gives 20 cells a row, the last
// 3 px wide.
void paintCheckerboard(QPainter &painter, double edge) {
    const int cells = static_cast<int>(std::ceil(edge / kCheckerCell));
    for (int row = 0; row < cells; ++row) {
        for (int column = 0; column < cells; ++column) {
            const QRectF cell(column * kCheckerCell, row * kCheckerCell, kCheckerCell, kCheckerCell);
            painter.fillRect(cell.intersected(QRectF(0, 0, edge, edge)),
                             QColor::fromRgb((row + column) % 2 == 0 ? kCheckerLight : kCheckerDark));
        }
    }
}

QFont captionFont() {
    QFont font(QStringLiteral("Roboto"));
    font.setPixelSize(kCaptionPx);
    font.setWeight(QFont::Black);
    return font;
}

// The caption's glyphs as one path, lines wrapped to `width` and centred on
// `centre`.
QPainterPath captionPath(const QString &text, double width, QPointF centre) {
    const QFont font = captionFont();
    const QFontMetricsF metrics(font);
    const double lineHeight = kCaptionPx * kCaptionLineHeight;
    // The layout serves to find the line breaks; positions are computed below. A word wider than
    // the line is broken inside.
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<std::pair<QString, double>> lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // Trimmed so that the space left at a wrap does not push the line off centre.
        lines.append({text.mid(line.textStart(), line.textLength()).trimmed(), 0});
    }
    layout.endLayout();
    QPainterPath path;
    // The block of lines is centred on `centre`: two lines of 33 px start 33 px above it. Within
    // its line height, the font's own height is centred as well.
    const double top = centre.y() - lines.size() * lineHeight / 2;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i).first;
        const double advance = metrics.horizontalAdvance(line);
        const double baseline = top + i * lineHeight + (lineHeight - metrics.height()) / 2 + metrics.ascent();
        path.addText(QPointF(centre.x() - advance / 2, baseline), font, line);
    }
    return path;
}

} // namespace

StickerFrame::StickerFrame(QImage picture, QWidget *parent) : QWidget(parent), _picture(std::move(picture)) {
    setAttribute(Qt::WA_AcceptTouchEvents);
    setCursor(Qt::OpenHandCursor);
    setEdge(1);
}

void StickerFrame::setEdge(int edge) {
    const double previous = _edge;
    // At least 1, because the next setEdge() and render() divide by it.
    _edge = std::max(1, edge);
    setFixedSize(edge, edge);
    // The picture keeps its place relative to the frame.
    _offset *= _edge / previous;
    // The free margin does not grow with the edge: at zoom 1, going from 300 to 600 turns an
    // offset of 300 into 600, which is brought back to 300.
    _clamp();
    update();
}

void StickerFrame::setShape(Shape shape) {
    // Choosing the current shape again keeps the user's placement.
    if (shape == _shape) {
        return;
    }
    _shape = shape;
    _zoom = 1;
    _offset = {};
    update();
}

void StickerFrame::setOutline(bool on) {
    _outline = on;
    update();
}

void StickerFrame::setCaption(const QString &caption) {
    _caption = caption.trimmed();
    update();
}

QPainterPath StickerFrame::_shapePath(double inset) const {
    const QRectF box = QRectF(0, 0, _edge, _edge).adjusted(inset, inset, -inset, -inset);
    QPainterPath path;
    if (_shape == Shape::circle) {
        path.addEllipse(box);
    } else {
        // The radius shrinks with the inset, so the inner corner stays concentric with the outer
        // one.
        const double radius = std::max(0.0, kCornerRadius - inset);
        path.addRoundedRect(box, radius, radius);
    }
    return path;
}

void StickerFrame::_paintLayers(QPainter &painter) const {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.save();
    // Clipped before the transform, so the shape stays put while the picture moves under it.
    painter.setClipPath(_shapePath(0));
    // The picture covers the frame, cropped to it, then moves and zooms as one box.
    painter.translate(_offset);
    // Translate comes before scale, so a point p of the box lands at _offset + _zoom * p;
    // _zoomAt() and _clamp() rely on that.
    painter.scale(_zoom, _zoom);
    const QRectF box(0, 0, _edge, _edge);
    painter.setClipRect(box, Qt::IntersectClip);
    // A 4000 × 3000 picture in a 300 px frame covers 400 × 300, and the clip cuts 50 px off either
    // side.
    const QSizeF covered = QSizeF(_picture.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    painter.drawImage(QRectF(box.center() - QPointF(covered.width() / 2, covered.height() / 2), covered), _picture);
    painter.restore();

    if (_outline) {
        painter.setPen(QPen(Qt::white, kOutlineWidth));
        painter.setBrush(Qt::NoBrush);
        // The pen straddles its path, so an inset of half its width keeps the whole stroke inside
        // the shape.
        painter.drawPath(_shapePath(kOutlineWidth / 2));
    }
    if (!_caption.isEmpty()) {
        const QPointF centre(_edge / 2, _edge / 2 + kCaptionPlace * _edge / 2);
        const QPainterPath text = captionPath(_caption, std::max(1.0, _edge - 2 * kCaptionSide), centre);
        // The stroke goes first and the white fill over it, which leaves about 3 px of black
        // around the letters.
        painter.setPen(QPen(Qt::black, kCaptionStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(text);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawPath(text);
    }
}

QImage StickerFrame::render(int pixels) const {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels until it is filled.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(pixels / _edge, pixels / _edge);
    _paintLayers(painter);
    return image;
}

void StickerFrame::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    paintCheckerboard(painter, _edge);
    _paintLayers(painter);
}

void StickerFrame::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        _dragFrom = event->position();
        setCursor(Qt::ClosedHandCursor);
    }
}

void StickerFrame::mouseMoveEvent(QMouseEvent *event) {
    if (!_dragFrom) {
        return;
    }
    _offset += event->position() - *_dragFrom;
    // Moves on even when _clamp() holds the picture back, so it follows at once when the pointer
    // turns round.
    _dragFrom = event->position();
    _clamp();
    update();
}

void StickerFrame::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        _dragFrom.reset();
        setCursor(Qt::OpenHandCursor);
    }
}

void StickerFrame::wheelEvent(QWheelEvent *event) {
    const double notches = event->angleDelta().y() / kWheelNotch;
    if (notches != 0) {
        // Two notches up zoom by 1.44, one down by 1 / 1.2; finer wheels give fractions of a
        // notch.
        _zoomAt(event->position(), std::pow(kWheelStep, notches));
    }
    // Accepted even without a zoom, so the wheel does not scroll a parent.
    event->accept();
}

bool StickerFrame::event(QEvent *event) {
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture reports a change, not a total: 0.1 zooms by 1.1.
            _zoomAt(gesture->position(), 1 + gesture->value());
            return true;
        }
    }
    return QWidget::event(event);
}

void StickerFrame::_zoomAt(QPointF focus, double factor) {
    // Limited first, so the offset moves by the ratio really applied and stays put at a zoom
    // limit. From zoom 1 and offset 0, doubling at x = 100 gives offset -100, and -100 + 2 * 100
    // is 100 again.
    const double zoom = std::clamp(_zoom * factor, kMinZoom, kMaxZoom);
    // The point under the focus stays there.
    _offset = focus - (focus - _offset) * (zoom / _zoom);
    _zoom = zoom;
    _clamp();
    update();
}

void StickerFrame::_clamp() {
    // The margin scales with the picture. With an edge of 300, zoom 1 allows offsets from -300 to
    // 300 and zoom 2 from -900 to 600.
    const double margin = kFreeMargin * _zoom;
    const double low = _edge - _edge * _zoom - margin;
    const double high = margin;
    // In a large frame at a small zoom `low` can exceed `high` (edge 700, zoom 0.5: 200 and 150),
    // and std::clamp needs ordered bounds.
    _offset.setX(std::clamp(_offset.x(), std::min(low, high), high));
    _offset.setY(std::clamp(_offset.y(), std::min(low, high), high));
}

} // namespace tazu
