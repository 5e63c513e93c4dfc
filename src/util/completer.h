#pragma once

#include "util/resume_on_loop.h"

#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

namespace tazu {

namespace detail {

template<typename T>
struct CompleterValue {
    std::optional<T> value;
};
template<>
struct CompleterValue<void> {};

template<typename T>
struct CompleterState : CompleterValue<T> {
    // Any thread may complete; each waiter resumes on its own thread.
    std::mutex lock;
    bool done = false;
    std::exception_ptr error;
    std::vector<LoopWaiter> waiters;

    [[nodiscard]] bool isDone() {
        const std::lock_guard guard(lock);
        return done;
    }

    // False when the outcome arrived meanwhile: the awaiter goes on at once.
    bool wait(std::coroutine_handle<> handle) {
        const std::lock_guard guard(lock);
        if (done) {
            return false;
        }
        waiters.push_back(LoopWaiter::here(handle));
        return true;
    }

    // Runs `settle` (which stores the outcome) unless an outcome is already in.
    template<typename Settle>
    bool finish(Settle settle) {
        std::vector<LoopWaiter> waiting;
        {
            const std::lock_guard guard(lock);
            if (done) {
                return false;
            }
            settle();
            done = true;
            waiting.swap(waiters);
        }
        for (const LoopWaiter &waiter : waiting) {
            waiter.resumeLater();
        }
        return true;
    }
};

} // namespace detail

// A promise that coroutines can await: completed once with a value or an
// error; any number of awaiters get the same outcome. Completing twice is
// ignored, so racing sources (a reply and a timer) can both try. It may be
// completed from any thread; an awaiter resumes on the thread it awaited on.
template<typename T = void>
class Completer final {
    using State = detail::CompleterState<T>;

public:
    class Awaiter final {
    public:
        explicit Awaiter(std::shared_ptr<State> state) : _state(std::move(state)) {}
        [[nodiscard]] bool await_ready() const { return _state->isDone(); }
        bool await_suspend(std::coroutine_handle<> waiter) { return _state->wait(waiter); }
        T await_resume() {
            if (_state->error) {
                std::rethrow_exception(_state->error);
            }
            if constexpr (!std::is_void_v<T>) {
                return *_state->value;
            }
        }

    private:
        std::shared_ptr<State> _state;
    };

    Completer() : _state(std::make_shared<State>()) {}

    [[nodiscard]] bool isCompleted() const { return _state->isDone(); }
    // Copies of one completer are equal.
    [[nodiscard]] bool operator==(const Completer &other) const noexcept { return _state == other._state; }

    template<typename U = T>
        requires(!std::is_void_v<U>)
    bool complete(U value) {
        return _state->finish([&] { _state->value = std::move(value); });
    }

    template<typename U = T>
        requires std::is_void_v<U>
    bool complete() {
        return _state->finish([] {});
    }

    bool fail(std::exception_ptr error) {
        return _state->finish([&] { _state->error = std::move(error); });
    }

    // The awaitable; copies of the completer share one state.
    [[nodiscard]] Awaiter future() const { return Awaiter(_state); }
    [[nodiscard]] Awaiter operator co_await() const { return future(); }

private:
    std::shared_ptr<State> _state;
};

} // namespace tazu
