/*
 * Refuses to record, by an exception from the first step, and otherwise handles only a stopwatch
 * that reads zero while invalid.
 */
#include "app/media/circle_recorder.h"

#include "app/media/recorder_exception.h"

namespace tazu {

QCoro::Task<void> CircleRecorder::init() {
    throw RecorderException(
        QStringLiteral("На Linux кружки пока не записываются: камера здесь не поддерживается. Голосовые работают"));
    // Unreachable, yet it makes this a coroutine, so the exception surfaces at the caller's
    // co_await.
    co_return;
}

std::chrono::milliseconds CircleRecorder::elapsed() const {
    return std::chrono::milliseconds(_clock.isValid() ? _clock.elapsed() : 0);
}

QCoro::Task<void> CircleRecorder::cancel() {
    _clock.invalidate();
    co_return;
}

QCoro::Task<void> CircleRecorder::dispose() {
    co_return;
}

} // namespace tazu
