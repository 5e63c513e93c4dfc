#include "app/ui/kit/animation.h"

#include <QEasingCurve>
#include <QVariantAnimation>

#include <atomic>
#include <utility>

namespace tazu {

namespace {

std::atomic<bool> gReducedMotion{false};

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
    }
    return QEasingCurve::Linear;
}

} // namespace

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
}

void Animation::stop() {
    _done = {};
    _animation->stop();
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
