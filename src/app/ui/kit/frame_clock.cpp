#include "app/ui/kit/frame_clock.h"

#include <QTimer>

#include <algorithm>

namespace tazu {

FrameClock::FrameClock(QObject *parent) : QObject(parent), _timer(new QTimer(this)) {
    _elapsed.start();
    _timer->setInterval(kDisplayFrameMs);
    _timer->setTimerType(Qt::PreciseTimer);
    connect(_timer, &QTimer::timeout, this, &FrameClock::frame);
}

FrameClock::~FrameClock() = default;

qint64 FrameClock::now() const {
    return _still ? _stillAt : _elapsed.elapsed();
}

void FrameClock::holdStill() {
    _stillAt = now();
    _still = true;
    _timer->stop();
}

void FrameClock::step(qint64 ms) {
    if (!_still) {
        return;
    }
    _stillAt += std::max<qint64>(ms, 0);
    emit frame();
}

void FrameClock::_join() {
    if (++_running == 1 && !_still) {
        _timer->start();
    }
}

void FrameClock::_leave() {
    if (--_running == 0) {
        _timer->stop();
    }
}

FrameTicker::FrameTicker(FrameClock &clock, std::function<void()> onFrame, QObject *parent)
    : QObject(parent), _clock(clock), _onFrame(std::move(onFrame)) {}

FrameTicker::~FrameTicker() {
    stop();
}

void FrameTicker::start() {
    if (_running) {
        return;
    }
    _running = true;
    connect(&_clock, &FrameClock::frame, this, [this] { _onFrame(); });
    _clock._join();
}

void FrameTicker::stop() {
    if (!_running) {
        return;
    }
    _running = false;
    disconnect(&_clock, &FrameClock::frame, this, nullptr);
    _clock._leave();
}

} // namespace tazu
