#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>

namespace tazu {

// The event loop of the calling thread; the application's when the thread
// has none of its own.
inline QObject *currentLoop() {
    if (QObject *own = QAbstractEventDispatcher::instance()) {
        return own;
    }
    return QCoreApplication::instance();
}

// A suspended coroutine and the event loop of the thread it waits on.
struct LoopWaiter {
    std::coroutine_handle<> handle;
    QObject *loop = nullptr;

    // The waiter of the calling thread.
    [[nodiscard]] static LoopWaiter here(std::coroutine_handle<> handle) { return {handle, currentLoop()}; }

    // Resumes it from its own event loop, never inside the caller, nor on
    // the caller's thread.
    void resumeLater() const {
        QMetaObject::invokeMethod(loop, [waiting = handle] { waiting.resume(); }, Qt::QueuedConnection);
    }
};

} // namespace tazu
