#include "app/ui/kit/animation.h"

#include <QEasingCurve>
#include <QVariantAnimation>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

namespace tazu {

namespace {

std::atomic<bool> gReducedMotion{false};

constexpr auto kHeldProperty = "tazuMotionHeld";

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
        if (std::abs(d) < 1e-6) {
            break;
        }
        s -= error / d;
    }
    double lo = 0;
    double hi = 1;
    s = x;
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
    _step = std::move(step);
    _done = std::move(done);
    if (reducedMotion() || duration.count() <= 0) {
        _value = to;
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

void Animation::stop() {
    _done = {};
    _animation->stop();
}

void Animation::setPausedUnder(QObject &owner, bool paused) {
    owner.setProperty(kHeldProperty, paused ? QVariant(true) : QVariant());
    for (Animation *animation : owner.findChildren<Animation *>()) {
        animation->_followHold();
    }
}

void Animation::_followHold() {
    const bool hold = held(this);
    if (hold && _animation->state() == QAbstractAnimation::Running) {
        _animation->pause();
    } else if (!hold && _animation->state() == QAbstractAnimation::Paused) {
        _animation->resume();
    }
}

bool Animation::isRunning() const {
    return _animation->state() == QAbstractAnimation::Running;
}

void Animation::setReducedMotion(bool on) {
    if (gReducedMotion == on) {
        return;
    }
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
