#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

namespace tazu {

// A timer that holds one pending action: starting it again replaces the
// action and the time, cancelling empties it.
class TimerSlot final : public QObject {
    Q_OBJECT

public:
    TimerSlot();

    void start(int ms, std::function<void()> action, bool repeat = false);
    void cancel();
    [[nodiscard]] bool active() const { return _timer.isActive(); }

private:
    QTimer _timer;
    std::function<void()> _action;
};

} // namespace tazu
