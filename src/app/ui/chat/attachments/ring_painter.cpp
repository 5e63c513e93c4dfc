/*
 * Draws progress as an arc on a circle just inside the widget's edge and repaints when the
 * progress object signals a change. One rectangle, the circle's line, is the base for the arc, the
 * track and the dot. The progress object is held by a guarded pointer, so the ring reads zero once
 * it is gone.
 */
#include "app/ui/chat/attachments/ring_painter.h"

#include "app/media/media_progress.h"

#include <QPainter>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tazu {

namespace {
// The line's centre lies 2 inside the edge, so half the stroke, 1.75, still fits.
constexpr double kInset = 2;
constexpr double kStroke = 3.5;
constexpr double kTrackOpacity = 0.28;
constexpr double kDotRadius = 7;
// QPainter's arcs count sixteenths of a degree, anticlockwise from 3 o'clock.
constexpr int kTop = 90 * 16;
constexpr int kFullTurn = 360 * 16;
} // namespace

RingPainter::RingPainter(MediaProgress &progress, QColor colour, QWidget *parent)
    : QWidget(parent), _progress(&progress), _colour(colour) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Every frame of playback: only the band the ring and its dot take is drawn again.
    connect(&progress, &MediaProgress::changed, this, [this] {
        // 2 + 1.75 + 7 rounds up to 11, plus one makes 12. A widget too small to leave an inner
        // area is redrawn whole.
        const int band = qCeil(kInset + kStroke / 2 + kDotRadius) + 1;
        const QRect inner = rect().adjusted(band, band, -band, -band);
        update(inner.isValid() ? QRegion(rect()).subtracted(QRegion(inner, QRegion::Ellipse)) : QRegion(rect()));
    });
}

void RingPainter::setActive(bool on) {
    if (_active != on) {
        _active = on;
        update();
    }
}

QRectF RingPainter::_line() const {
    return QRectF(rect()).adjusted(kInset, kInset, -kInset, -kInset);
}

QPointF RingPainter::dotCentre() const {
    const QRectF line = _line();
    const double turn = 2 * std::numbers::pi * (_progress ? _progress->value() : 0.0);
    // A quarter of progress gives sine 1 and cosine 0: the dot stands at 3 o'clock.
    return line.center() + QPointF(std::sin(turn) * line.width() / 2, -std::cos(turn) * line.height() / 2);
}

void RingPainter::paintEvent(QPaintEvent *) {
    const double progress = _progress ? _progress->value() : 0.0;
    if (progress <= 0 && !_active) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    const QRectF line = _line();
    if (_active) {
        QColor track = _colour;
        track.setAlphaF(_colour.alphaF() * kTrackOpacity);
        painter.setPen(QPen(track, kStroke));
        painter.drawEllipse(line);
    }
    QPen arc(_colour, kStroke);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    // A negative span runs clockwise; a quarter of progress is −1440.
    painter.drawArc(line, kTop, -qRound(kFullTurn * std::clamp(progress, 0.0, 1.0)));
    if (_active) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(dotCentre(), kDotRadius, kDotRadius);
    }
}

} // namespace tazu
