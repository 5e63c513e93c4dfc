#include "util/async_mutex.h"

namespace tazu {

AsyncMutex::Guard &AsyncMutex::Guard::operator=(Guard &&other) noexcept {
    if (this != &other) {
        release();
        _mutex = std::exchange(other._mutex, nullptr);
    }
    return *this;
}

void AsyncMutex::Guard::release() {
    if (auto *mutex = std::exchange(_mutex, nullptr)) {
        mutex->unlock();
    }
}

bool AsyncMutex::LockAwaiter::await_suspend(std::coroutine_handle<> waiter) {
    if (!_mutex._locked && _mutex._waiters.empty()) {
        _mutex._locked = true;
        return false;
    }
    _mutex._waiters.push_back(LoopWaiter::here(waiter));
    return true;
}

void AsyncMutex::unlock() {
    if (_waiters.empty()) {
        _locked = false;
        return;
    }
    // Ownership passes straight to the next waiter, so nobody can cut in.
    const LoopWaiter next = _waiters.front();
    _waiters.pop_front();
    next.resumeLater();
}

} // namespace tazu
