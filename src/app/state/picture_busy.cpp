/*
 * Holds the state of one upload at a time and emits changed() when it moves. start() sets the
 * label that opens a run, setProgress() is ignored without one, and finish() or fail() drops it
 * again; a failure text then stays until the timer fires or the next start().
 */
#include "app/state/picture_busy.h"

#include <cmath>

namespace tazu {

namespace {

constexpr double kMinStep = 0.02;

} // namespace

PictureBusy::PictureBusy(std::chrono::milliseconds messageTime) {
    _timer.setSingleShot(true);
    _timer.setInterval(messageTime);
    connect(&_timer, &QTimer::timeout, this, [this] {
        _message.reset();
        emit changed();
    });
}

void PictureBusy::start(const QString &label) {
    // An earlier failure's timeout would otherwise emit a needless changed() in the middle of the
    // new run.
    _timer.stop();
    _label = label;
    _progress = -1;
    _message.reset();
    emit changed();
}

void PictureBusy::setProgress(double value) {
    if (!_label) {
        return;
    }
    // With 0.50 held, 0.51 is dropped and 0.53 passes. The first value passes because _progress is
    // still -1, and 1 passes whatever the step.
    if (_progress >= 0 && value < 1 && std::abs(value - _progress) < kMinStep) {
        return;
    }
    _progress = value;
    emit changed();
}

void PictureBusy::finish() {
    if (!_label && !_message) {
        return;
    }
    _label.reset();
    _progress = -1;
    emit changed();
}

void PictureBusy::fail(const QString &message) {
    _label.reset();
    _progress = -1;
    _message = message;
    emit changed();
    _timer.start();
}

} // namespace tazu
