#pragma once

#include <QCoroTask>
#include <QEventLoop>

#include <exception>
#include <optional>
#include <type_traits>

namespace tazu::test {

namespace detail {
template<typename T>
struct Outcome {
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    bool done = false;
};

template<typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, Outcome<T> &outcome, QEventLoop &loop) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            outcome.value = co_await std::move(task);
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    outcome.done = true;
    loop.quit();
}
} // namespace detail

// Runs a task to its end on a nested event loop and gives its result or
// rethrows its exception. (QCoro::waitFor hangs for ever when the task throws.)
template<typename T>
T runSync(QCoro::Task<T> task) {
    QEventLoop loop;
    detail::Outcome<T> outcome;
    detail::capture(std::move(task), outcome, loop);
    if (!outcome.done) {
        loop.exec();
    }
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*outcome.value);
    }
}

// The task's end without its value, for a list of tasks of mixed types.
template<typename T>
QCoro::Task<void> awaited(QCoro::Task<T> task) {
    co_await std::move(task);
}

} // namespace tazu::test
