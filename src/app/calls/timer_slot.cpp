#include "app/calls/timer_slot.h"

namespace tazu {

TimerSlot::TimerSlot() {
    connect(&_timer, &QTimer::timeout, this, [this] {
        // The action may start or cancel this slot again.
        auto action = _timer.isSingleShot() ? std::exchange(_action, nullptr) : _action;
        if (action) {
            action();
        }
    });
}

void TimerSlot::start(int ms, std::function<void()> action, bool repeat) {
    _action = std::move(action);
    _timer.setSingleShot(!repeat);
    _timer.start(ms);
}

void TimerSlot::cancel() {
    _timer.stop();
    _action = nullptr;
}

} // namespace tazu
