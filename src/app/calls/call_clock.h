#pragma once

#include <QDateTime>
#include <QElapsedTimer>

namespace tazu {

// The call engine's two clocks: wall time stamps signals and judges their
// freshness; a monotonic one measures a call, so that moving the wall
// clock never gives a negative duration. Tests inject their own.
class CallClock {
public:
    virtual ~CallClock() = default;
    [[nodiscard]] virtual qint64 wallMs() const { return QDateTime::currentMSecsSinceEpoch(); }
    [[nodiscard]] virtual qint64 monotonicMs() const { return _since.elapsed(); }

private:
    QElapsedTimer _since = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
};

} // namespace tazu
