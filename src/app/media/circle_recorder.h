#pragma once

#include <QCoroTask>
#include <QElapsedTimer>

#include <chrono>

namespace tazu {

// The round-video recorder. This desktop build has no camera for it: its
// first step fails with a RecorderException that says so.
class CircleRecorder final {
public:
    QCoro::Task<void> init();
    [[nodiscard]] std::chrono::milliseconds elapsed() const;
    // Without a camera these only stop the stopwatch.
    QCoro::Task<void> cancel();
    QCoro::Task<void> dispose();

private:
    QElapsedTimer _clock;
};

} // namespace tazu
