/*
 * Paints a blurred copy of one widget's content as the background of another. over() looks for a
 * glass among the bar's direct children and lets it paint when it is on; painting grabs a new
 * backdrop if the cached one is stale. Changes behind the bar reach the screen only after
 * invalidate(). A second helper defers height reports to a later event loop turn.
 */
#include "app/ui/widgets/glass.h"

#include "app/ui/kit/kit_style.h"
#include "app/ui/widgets/blur.h"

#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace tazu {

namespace {

int grabDepth = 0;

} // namespace

Glass::Glass(QWidget &bar, QWidget &behind, double sigma)
    : QObject(&bar), _bar(bar), _behind(behind), _sigma(sigma) {}

void Glass::setOn(bool on) {
    if (_on == on) {
        return;
    }
    _on = on;
    _valid = false;
    _backdrop = QImage();
    _bar.update();
}

void Glass::invalidate() {
    // Further calls do nothing until a paint has grabbed again, so a burst of changes asks for one
    // repaint.
    if (_on && _valid) {
        _valid = false;
        _bar.update();
    }
}

bool Glass::grabbing() {
    return grabDepth > 0;
}

void Glass::over(QPainter &painter, QWidget &bar, const QColor &colour) {
    over(painter, bar, colour, colour);
}

void Glass::over(QPainter &painter, QWidget &bar, const QColor &colour, const QColor &glassColour) {
    Glass *glass = bar.findChild<Glass *>(QString(), Qt::FindDirectChildrenOnly);
    if (glass && glass->_on) {
        glass->_paint(painter, glassColour);
    } else {
        painter.fillRect(bar.rect(), colour);
    }
}

void Glass::_grab() {
    ++_grabs;
    _valid = true;
    const QSize size = _bar.size();
    if (size.isEmpty()) {
        _backdrop = QImage();
        return;
    }
    QImage full(size, QImage::Format_ARGB32_Premultiplied);
    full.fill(Qt::transparent);
    // The two are not nested: both measured from their window.
    const QPoint at = _behind.mapFrom(_behind.window(), _bar.mapTo(_bar.window(), QPoint(0, 0)));
    // A counter, not a flag: painting what lies behind may run another glass's grab inside this
    // one.
    ++grabDepth;
    _behind.render(&full, QPoint(), QRegion(QRect(at, size)), QWidget::DrawChildren);
    --grabDepth;
    // Blurred at a quarter of the size, then scaled back up: the same look for a fraction of the work.
    const QSize small(std::max(1, size.width() / kScale), std::max(1, size.height() / kScale));
    const QImage reduced = full.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The blur shrinks with the image: the default 24 becomes 24 / 4 = 6.
    _backdrop = blurred(reduced, _sigma / kScale).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void Glass::_paint(QPainter &painter, const QColor &colour) {
    // The size test catches a resized bar without an invalidate().
    if (!_valid || _backdrop.size() != _bar.size()) {
        _grab();
    }
    painter.save();
    painter.setClipRect(_bar.rect());
    if (!_backdrop.isNull()) {
        painter.drawImage(QPoint(0, 0), _backdrop);
    }
    QColor veil = colour;
    // Scales the colour's own opacity: an opaque one gets 0.72, a half-opaque one 0.36.
    veil.setAlphaF(static_cast<float>(kOpacity * colour.alphaF()));
    painter.fillRect(_bar.rect(), veil);
    painter.restore();
}

void Measured::laidOut(int height) {
    if (_last == height) {
        return;
    }
    _last = height;
    // Copies the callback and height, so the call needs no live Measured; it is dropped if the
    // context goes first.
    QTimer::singleShot(0, &_context, [report = _report, height] { report(height); });
}

} // namespace tazu
