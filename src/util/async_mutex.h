#pragma once

#include "util/resume_on_loop.h"

#include <QCoroTask>

#include <coroutine>
#include <deque>
#include <exception>
#include <type_traits>
#include <utility>

namespace tazu {

// A first-in-first-out lock for coroutines: holders run one after another
// in the order they asked. Waiters are resumed from the event loop of the
// thread they wait on, never from inside unlock(), so a long queue does not
// grow the stack.
class AsyncMutex final {
public:
    class Guard final {
    public:
        Guard() = default;
        explicit Guard(AsyncMutex *mutex) : _mutex(mutex) {}
        Guard(Guard &&other) noexcept : _mutex(std::exchange(other._mutex, nullptr)) {}
        Guard &operator=(Guard &&other) noexcept;
        Guard(const Guard &) = delete;
        Guard &operator=(const Guard &) = delete;
        ~Guard() { release(); }
        void release();

    private:
        AsyncMutex *_mutex = nullptr;
    };

    class LockAwaiter final {
    public:
        explicit LockAwaiter(AsyncMutex &mutex) : _mutex(mutex) {}
        [[nodiscard]] bool await_ready() const noexcept { return false; }
        bool await_suspend(std::coroutine_handle<> waiter);
        Guard await_resume() noexcept { return Guard(&_mutex); }

    private:
        AsyncMutex &_mutex;
    };

    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex &) = delete;
    AsyncMutex &operator=(const AsyncMutex &) = delete;

    // co_await lock() gives a guard; the next waiter runs once it is released.
    [[nodiscard]] LockAwaiter lock() { return LockAwaiter(*this); }

    [[nodiscard]] bool isLocked() const noexcept { return _locked; }
    [[nodiscard]] std::size_t waiting() const noexcept { return _waiters.size(); }

    // Runs `operation()` (a callable giving a QCoro::Task) once every earlier
    // caller has finished. Its failure reaches only its own caller.
    template<typename Operation>
    auto run(Operation operation) -> std::invoke_result_t<Operation> {
        auto guard = co_await lock();
        co_return co_await operation();
    }

private:
    void unlock();

    bool _locked = false;
    std::deque<LoopWaiter> _waiters;
};

} // namespace tazu
