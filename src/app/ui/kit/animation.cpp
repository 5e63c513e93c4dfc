/*
 * Drives one number over time and hands its values to the owner's callback. A QVariantAnimation
 * keeps the time and value: start() and loop() let Qt run it, while loopInSteps() leaves it
 * stopped and moves its time from a timer that sleeps until the shown value would differ enough.
 * Either way values arrive through valueChanged. start() and both loops first end whatever ran
 * before, and once running they follow any hold that setPausedUnder() put on an ancestor.
 * Callbacks may start or stop the same animation, so several steps here depend on their order.
 */
#include "app/ui/kit/animation.h"

#include "app/ui/kit/frame_clock.h"

#include <QEasingCurve>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

namespace tazu {

namespace {

std::atomic<bool> gReducedMotion{false};

constexpr auto kHeldProperty = "tazuMotionHeld";

// Walks from the object up through its parents, so a hold on any ancestor counts.
bool held(const QObject *object) {
    for (; object; object = object->parent()) {
        if (object->property(kHeldProperty).toBool()) {
            return true;
        }
    }
    return false;
}

// y of the cubic Bézier from (0, 0) to (1, 1) through (x1, y1) and (x2, y2)
// at the parameter where its x is `x`.
double bezier(double x1, double y1, double x2, double y2, double x) {
    // curveAt() passes times to the Bézier curves unclamped, so those outside 0..1 end here.
    if (x <= 0) {
        return 0;
    }
    if (x >= 1) {
        return 1;
    }
    const auto at = [](double a, double b, double s) {
        const double r = 1 - s;
        return 3 * r * r * s * a + 3 * r * s * s * b + s * s * s;
    };
    const auto slope = [](double a, double b, double s) {
        const double r = 1 - s;
        return 3 * r * r * a + 6 * r * s * (b - a) + 3 * s * s * (1 - b);
    };
    // Newton from x itself, then bisection where the slope is too flat.
    double s = x;
    for (int i = 0; i < 8; ++i) {
        const double error = at(x1, x2, s) - x;
        if (std::abs(error) < 1e-12) {
            return at(y1, y2, s);
        }
        const double d = slope(x1, x2, s);
        // easeOut has x1 = 0, so its slope at s = 0 is 0, and dividing by it would throw s far
        // off.
        if (std::abs(d) < 1e-6) {
            break;
        }
        s -= error / d;
    }
    double lo = 0;
    double hi = 1;
    s = x;
    // x rises with s for these curves, so each comparison tells which half holds the answer.
    for (int i = 0; i < 60 && hi - lo > 1e-14; ++i) {
        const double value = at(x1, x2, s);
        if (value < x) {
            lo = s;
        } else {
            hi = s;
        }
        s = (lo + hi) / 2;
    }
    return at(y1, y2, s);
}

qreal easeOutCubic(qreal t) {
    return bezier(0.215, 0.61, 0.355, 1, t);
}

qreal easeOut(qreal t) {
    return bezier(0, 0, 0.58, 1, t);
}

qreal easeInOut(qreal t) {
    return bezier(0.42, 0, 0.58, 1, t);
}

QEasingCurve customCurve(QEasingCurve::EasingFunction function) {
    QEasingCurve curve;
    curve.setCustomType(function);
    return curve;
}

QEasingCurve easingOf(Curve curve) {
    switch (curve) {
    case Curve::linear:
        return QEasingCurve::Linear;
    case Curve::standard:
        return QEasingCurve::InOutCubic;
    case Curve::decelerate:
        return QEasingCurve::OutCubic;
    case Curve::accelerate:
        return QEasingCurve::InCubic;
    case Curve::easeOutCubic:
        return customCurve(easeOutCubic);
    case Curve::easeOut:
        return customCurve(easeOut);
    case Curve::easeInOut:
        return customCurve(easeInOut);
    }
    return QEasingCurve::Linear;
}

} // namespace

// A new Curve value needs a case both here and in easingOf().
double curveAt(Curve curve, double t) {
    switch (curve) {
    case Curve::easeOutCubic:
        return easeOutCubic(t);
    case Curve::easeOut:
        return easeOut(t);
    case Curve::easeInOut:
        return easeInOut(t);
    case Curve::linear:
    case Curve::standard:
    case Curve::decelerate:
    case Curve::accelerate:
        break;
    }
    return easingOf(curve).valueForProgress(std::clamp(t, 0.0, 1.0));
}

Animation::Animation(QObject *parent) : QObject(parent), _animation(new QVariantAnimation(this)) {
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        // Stored before the call, so value() read inside the callback is already the new one.
        _value = value.toDouble();
        if (_step) {
            _step(_value);
        }
    });
    connect(_animation, &QVariantAnimation::finished, this, [this] {
        // `done` may start the next change, which replaces the callbacks.
        const Done done = std::exchange(_done, {});
        if (done) {
            done();
        }
    });
}

Animation::~Animation() {
    // No callback may run into an owner that is being destroyed.
    _animation->disconnect(this);
}

void Animation::start(double from, double to, std::chrono::milliseconds duration, Curve curve, Step step, Done done) {
    _animation->stop();
    _stopSteps();
    _step = std::move(step);
    _done = std::move(done);
    if (reducedMotion() || duration.count() <= 0) {
        _value = to;
        // Locals, because either callback may call start() and replace the members while it runs.
        const Step landed = _step;
        const Done finished = std::exchange(_done, {});
        if (landed) {
            landed(to);
        }
        if (finished) {
            finished();
        }
        return;
    }
    _animation->setLoopCount(1);
    _animation->setEasingCurve(easingOf(curve));
    _animation->setDuration(static_cast<int>(duration.count()));
    _animation->setStartValue(from);
    _animation->setEndValue(to);
    _value = from;
    _animation->start();
    // Only a running animation can be paused, so the hold is applied after the start.
    _followHold();
}

void Animation::loopWhile(bool on, std::chrono::milliseconds period, Step step) {
    if (!on) {
        stop();
        return;
    }
    if (!isRunning()) {
        loop(period, std::move(step));
    }
}

void Animation::loop(std::chrono::milliseconds period, Step step) {
    _animation->stop();
    _stopSteps();
    _done = {};
    _step = std::move(step);
    if (reducedMotion()) {
        return;
    }
    _animation->setEasingCurve(QEasingCurve::Linear);
    _animation->setDuration(static_cast<int>(period.count()));
    _animation->setStartValue(0.0);
    _animation->setEndValue(1.0);
    _animation->setLoopCount(-1);
    _animation->start();
    _followHold();
}

void Animation::loopInSteps(std::chrono::milliseconds period, std::function<double(double)> shown, double resolution,
                            Step step) {
    stop();
    _step = std::move(step);
    if (reducedMotion()) {
        return;
    }
    // The animation keeps the loop's time and value but is never started:
    // started, it would wake with every frame of the display.
    _animation->setEasingCurve(QEasingCurve::Linear);
    _animation->setDuration(static_cast<int>(period.count()));
    _animation->setStartValue(0.0);
    _animation->setEndValue(1.0);
    _animation->setLoopCount(-1);
    if (!_wake) {
        _wake = new QTimer(this);
        _wake->setSingleShot(true);
        _wake->setTimerType(Qt::PreciseTimer);
        connect(_wake, &QTimer::timeout, this, &Animation::_stepAndSleep);
    }
    // A non-empty _shown marks the stepped mode for _stepAndSleep() and _followHold(), so it is
    // set before either runs.
    _shown = std::move(shown);
    _resolution = resolution;
    _baseMs = 0;
    _heldAtMs = -1;
    _clock.start();
    _stepAndSleep();
    _followHold();
}

qint64 Animation::_steppedNowMs() const {
    return _heldAtMs >= 0 ? _heldAtMs : _baseMs + _clock.elapsed();
}

void Animation::_stepAndSleep() {
    const qint64 period = _animation->duration();
    const qint64 now = _steppedNowMs();
    // Sets the value and through it calls the step: at 1500 ms with a period of 1200 the time is
    // 300 and the value 0.25.
    _animation->setCurrentTime(static_cast<int>(now % period));
    if (!_shown) {
        // The step stopped the loop.
        return;
    }
    const auto shownAt = [&](qint64 ms) { return _shown(double(ms % period) / double(period)); };
    const double from = shownAt(now);
    // Looked for a display frame at a time, so it steps when a loop driven
    // by every frame would.
    qint64 next = now + kDisplayFrameMs;
    // With a 16 ms frame, a period of 1600, shown(t) = t and a resolution of 0.025, the change is
    // 0.01, 0.02, then 0.03, so the sleep is 48 ms. The bound makes a value that hardly moves
    // still wake about once per period.
    while (next < now + period && std::abs(shownAt(next) - from) < _resolution) {
        next += kDisplayFrameMs;
    }
    _wake->start(static_cast<int>(next - now));
}

void Animation::_stopSteps() {
    _shown = {};
    _heldAtMs = -1;
    if (_wake) {
        _wake->stop();
    }
}

void Animation::stop() {
    // Cleared first, so that if stopping emits finished, its handler finds nothing to call.
    _done = {};
    _animation->stop();
    _stopSteps();
}

void Animation::setPausedUnder(QObject &owner, bool paused) {
    // The mark stays on the owner, where animations created later find it; an invalid variant
    // removes the property.
    owner.setProperty(kHeldProperty, paused ? QVariant(true) : QVariant());
    for (Animation *animation : owner.findChildren<Animation *>()) {
        // Each one checks its whole chain of parents again, so lifting an inner hold leaves it
        // paused while an outer one remains.
        animation->_followHold();
    }
}

void Animation::_followHold() {
    const bool hold = held(this);
    if (_shown) {
        if (hold && _heldAtMs < 0) {
            _heldAtMs = _steppedNowMs();
            _wake->stop();
        } else if (!hold && _heldAtMs >= 0) {
            // Held at 300 ms and lifted five seconds later, the loop goes on from 300: the held
            // time becomes the base and the clock starts anew.
            _baseMs = std::exchange(_heldAtMs, -1);
            _clock.restart();
            _stepAndSleep();
        }
        return;
    }
    if (hold && _animation->state() == QAbstractAnimation::Running) {
        _animation->pause();
    } else if (!hold && _animation->state() == QAbstractAnimation::Paused) {
        _animation->resume();
    }
}

bool Animation::isRunning() const {
    // A stepped loop leaves the animation stopped, so its pending timer tells that it runs.
    return _animation->state() == QAbstractAnimation::Running || (_wake && _wake->isActive());
}

void Animation::setReducedMotion(bool on) {
    if (gReducedMotion == on) {
        return;
    }
    // Set before the signal, so listeners that ask reducedMotion() get the new state.
    gReducedMotion = on;
    emit motionSwitch().changed(on);
}

MotionSwitch &Animation::motionSwitch() {
    static MotionSwitch notifier;
    return notifier;
}

bool Animation::reducedMotion() {
    return gReducedMotion;
}

} // namespace tazu
