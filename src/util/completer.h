#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <exception>
#include <memory>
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
    bool done = false;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;

    void finish() {
        done = true;
        auto waiting = std::move(waiters);
        waiters.clear();
        // Resumed from the event loop: completing never runs a waiter's code
        // inside the completer's caller.
        for (auto handle : waiting) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
        }
    }
};

} // namespace detail

// A promise that coroutines can await: completed once with a value or an
// error; any number of awaiters get the same outcome. Completing twice is
// ignored, so racing sources (a reply and a timer) can both try.
template<typename T = void>
class Completer final {
    using State = detail::CompleterState<T>;

public:
    class Awaiter final {
    public:
        explicit Awaiter(std::shared_ptr<State> state) : _state(std::move(state)) {}
        [[nodiscard]] bool await_ready() const noexcept { return _state->done; }
        void await_suspend(std::coroutine_handle<> waiter) { _state->waiters.push_back(waiter); }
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

    [[nodiscard]] bool isCompleted() const noexcept { return _state->done; }
    // Copies of one completer are equal.
    [[nodiscard]] bool operator==(const Completer &other) const noexcept { return _state == other._state; }

    template<typename U = T>
        requires(!std::is_void_v<U>)
    bool complete(U value) {
        if (_state->done) {
            return false;
        }
        _state->value = std::move(value);
        _state->finish();
        return true;
    }

    template<typename U = T>
        requires std::is_void_v<U>
    bool complete() {
        if (_state->done) {
            return false;
        }
        _state->finish();
        return true;
    }

    bool fail(std::exception_ptr error) {
        if (_state->done) {
            return false;
        }
        _state->error = std::move(error);
        _state->finish();
        return true;
    }

    // The awaitable; copies of the completer share one state.
    [[nodiscard]] Awaiter future() const { return Awaiter(_state); }
    [[nodiscard]] Awaiter operator co_await() const { return future(); }

private:
    std::shared_ptr<State> _state;
};

} // namespace tazu
