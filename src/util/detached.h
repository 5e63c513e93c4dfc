#pragma once

#include <QCoroTask>
#include <QString>

#include <exception>

namespace tazu {

// The text of an exception: a program error's message, else what() says.
[[nodiscard]] QString errorMessage(std::exception_ptr error);

// Prints one diagnostic line for an exception that reached the root of a
// detached task.
void reportDetachedFailure(const QString &what, std::exception_ptr error);

namespace detail {
template<typename T>
QCoro::Task<void> runDetached(QCoro::Task<T> task, QString what) {
    try {
        co_await std::move(task);
    } catch (...) {
        reportDetachedFailure(what, std::current_exception());
    }
}
} // namespace detail

// Starts a task that nobody awaits. QCoro drops such a task's exception
// silently; this catches it and prints it instead.
template<typename T>
void startDetached(QCoro::Task<T> task, const QString &what) {
    detail::runDetached(std::move(task), what);
}

} // namespace tazu
