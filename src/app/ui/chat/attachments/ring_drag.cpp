/*
 * Turns a left press near a circular line into a drag whose position reads as a share of a turn.
 * The free functions test the band, convert points to angles and hold back jumps. The event filter
 * follows one press until it ends or is interrupted and reports it through the handlers, which
 * decide what the drag does.
 */
#include "app/ui/chat/attachments/ring_drag.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tazu {

namespace {
// The band around the ring's line that a finger may take.
constexpr double kInside = 34;
constexpr double kOutside = 14;
constexpr double kHalfTurn = 0.5;
} // namespace

bool onRing(QPointF point, double side) {
    const double r = side / 2;
    const double d = std::hypot(point.x() - r, point.y() - r);
    // For a side of 200 the band runs from 66 to 114 from the centre.
    return d >= r - kInside && d <= r + kOutside;
}

double ringAngle(QPointF point, double side) {
    const double r = side / 2;
    // `atan2` is 0 at 3 o'clock; the added quarter turn moves zero to the top. With side 200, the
    // point (200, 100) gives 0.25.
    double a = std::atan2(point.y() - r, point.x() - r) + std::numbers::pi / 2;
    if (a < 0) {
        a += 2 * std::numbers::pi;
    }
    return std::clamp(a / (2 * std::numbers::pi), 0.0, 1.0);
}

double ringDragged(double current, double angle) {
    // From 0.95 to 0.05 is a jump of 0.9, so 0.95 stays.
    return std::abs(angle - current) > kHalfTurn ? current : angle;
}

RingDrag::RingDrag(QWidget &view, Handlers handlers) : QObject(&view), _view(view), _handlers(std::move(handlers)) {
    _view.installEventFilter(this);
}

bool RingDrag::eventFilter(QObject *watched, QEvent *event) {
    if (watched != &_view) {
        return QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton || !_handlers.accepts(mouse->position())) {
            return false;
        }
        _active = true;
        _handlers.started(mouse->position());
        return true;
    }
    case QEvent::MouseMove:
        if (!_active) {
            return false;
        }
        _handlers.moved(static_cast<QMouseEvent *>(event)->position());
        return true;
    case QEvent::MouseButtonRelease:
        if (!_active || static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton) {
            // Another button's release is swallowed during a drag without ending it.
            return _active;
        }
        _active = false;
        _handlers.ended();
        return true;
    case QEvent::UngrabMouse:
    case QEvent::Hide:
        if (_active) {
            _active = false;
            _handlers.cancelled();
        }
        return false;
    default:
        return false;
    }
}

} // namespace tazu
