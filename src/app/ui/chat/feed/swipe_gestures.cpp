/*
 * Runs touch, tablet and wheel events through one small state machine: _begin notes the row under
 * the pointer, _move adds up movement until a direction wins and then routes it, and _finish
 * settles the row and clears the state. A claim, once made, holds for the rest of the gesture,
 * except that a row which disappears turns it into nothing. Touch and tablet steps are worked out
 * from the previous position, while wheel events bring their own pixel delta and leave vertical
 * scrolling to the feed.
 */
#include "app/ui/chat/feed/swipe_gestures.h"

#include "app/ui/chat/feed/swipe_to_reply.h"

#include <QTabletEvent>
#include <QTimer>
#include <QTouchEvent>
#include <QWheelEvent>

#include <cmath>

namespace tazu {

namespace {

class QtTimer final : public SwipeGestures::Timer {
public:
    QtTimer() {
        _timer.setSingleShot(true);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            if (_fire) {
                // The callback is moved out before it runs, so it may arm or disarm this timer
                // without destroying the function being executed.
                std::exchange(_fire, {})();
            }
        });
    }
    void arm(std::chrono::milliseconds after, std::function<void()> fire) override {
        _fire = std::move(fire);
        _timer.start(after);
    }
    void disarm() override {
        _timer.stop();
        _fire = {};
    }

private:
    QTimer _timer;
    std::function<void()> _fire;
};

} // namespace

SwipeGestures::SwipeGestures(Target target, Lookup lookup, Scroll scroll, QObject *parent)
    : QObject(parent), _target(std::move(target)), _lookup(std::move(lookup)), _scroll(std::move(scroll)),
      _timer(std::make_unique<QtTimer>()) {}

SwipeGestures::~SwipeGestures() = default;

void SwipeGestures::setTimer(std::unique_ptr<Timer> timer) {
    _timer = std::move(timer);
}

SwipeToReply *SwipeGestures::_swipe() const {
    // Looked up afresh at each use instead of being kept as a pointer, because the row can go in
    // the middle of a drag.
    return _key.isEmpty() ? nullptr : _lookup(_key);
}

void SwipeGestures::_begin(QPointF point) {
    if (_active) {
        // A press that comes before the last gesture ended cancels it, so the old row springs back
        // without replying.
        _finish(false);
    }
    _active = true;
    _claim = Claim::none;
    _key = _target(point);
    _total = {};
}

bool SwipeGestures::_move(QPointF delta, bool scrollHere) {
    if (!_active) {
        return false;
    }
    if (_claim == Claim::none) {
        _total += delta;
        // Steps of 5 and 4 px to the left add up to 9 and pass the 8 px threshold, though neither
        // would alone.
        if (std::max(std::abs(_total.x()), std::abs(_total.y())) < kSlop) {
            return false;
        }
        // An exact diagonal, such as 10 by 10, counts as vertical.
        if (std::abs(_total.x()) > std::abs(_total.y())) {
            SwipeToReply *swipe = _swipe();
            _claim = swipe ? Claim::row : Claim::nothing;
            if (swipe) {
                swipe->start();
                // The row gets the whole distance so far, not just the last step, so it does not
                // trail the finger by the threshold.
                swipe->update(_total.x());
            }
            return true;
        }
        _claim = Claim::scroll;
        // Scrolling likewise makes up for the movement held back while the direction was open.
        delta = _total;
    }
    switch (_claim) {
    case Claim::row:
        if (SwipeToReply *swipe = _swipe()) {
            swipe->update(delta.x());
        } else {
            // The row left the feed under the finger: its gesture goes with it.
            _claim = Claim::nothing;
        }
        return true;
    case Claim::scroll:
        if (scrollHere) {
            _scroll(delta.y());
            return true;
        }
        return false;
    case Claim::nothing:
        return true;
    case Claim::none:
        break;
    }
    return false;
}

void SwipeGestures::_finish(bool ended) {
    _timer->disarm();
    if (_claim == Claim::row) {
        if (SwipeToReply *swipe = _swipe()) {
            if (ended) {
                swipe->end();
            } else {
                swipe->cancel();
            }
        }
    }
    _active = false;
    _claim = Claim::none;
    _key.clear();
}

bool SwipeGestures::handle(QEvent *event) {
    switch (event->type()) {
    case QEvent::TouchBegin: {
        const auto *touch = static_cast<QTouchEvent *>(event);
        if (touch->points().isEmpty()) {
            return false;
        }
        _last = touch->points().first().position();
        _begin(_last);
        return true;
    }
    case QEvent::TouchUpdate: {
        const auto *touch = static_cast<QTouchEvent *>(event);
        if (touch->points().isEmpty()) {
            return true;
        }
        const QPointF at = touch->points().first().position();
        _move(at - std::exchange(_last, at), true);
        return true;
    }
    case QEvent::TouchEnd:
        _finish(true);
        return true;
    case QEvent::TouchCancel:
        _finish(false);
        return true;
    case QEvent::TabletPress:
        _last = static_cast<QTabletEvent *>(event)->position();
        _begin(_last);
        return true;
    case QEvent::TabletMove: {
        if (!_active) {
            return false;
        }
        const QPointF at = static_cast<QTabletEvent *>(event)->position();
        _move(at - std::exchange(_last, at), true);
        return true;
    }
    case QEvent::TabletRelease:
        if (!_active) {
            return false;
        }
        _finish(true);
        return true;
    case QEvent::Wheel:
        return _wheel(event);
    default:
        return false;
    }
}

bool SwipeGestures::_wheel(QEvent *event) {
    const auto *wheel = static_cast<QWheelEvent *>(event);
    const QPointF delta = wheel->pixelDelta();
    switch (wheel->phase()) {
    case Qt::ScrollBegin:
        _begin(wheel->position());
        return false;
    case Qt::ScrollEnd: {
        // Has to be read before _finish, which resets the claim.
        const bool taken = _active && _claim == Claim::row;
        if (_active) {
            _finish(true);
        }
        return taken;
    }
    case Qt::ScrollMomentum:
        // Momentum after the fingers lift neither moves a row nor begins a new gesture.
        return false;
    case Qt::ScrollUpdate:
    case Qt::NoScrollPhase:
        break;
    }
    // Notched wheels scroll as they always do.
    if (delta.isNull()) {
        return false;
    }
    if (!_active) {
        _begin(wheel->position());
    }
    const bool taken = _move(delta, false);
    // A scroll without its end (or whose end never comes) is over after a silence.
    if (_active) {
        // Each update arms the timer again, so only a gap of kSilence ends the gesture. It ends as
        // a normal release, so an armed row replies.
        _timer->arm(kSilence, [this] { _finish(true); });
    }
    return taken;
}

} // namespace tazu
