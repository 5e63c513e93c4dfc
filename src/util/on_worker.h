#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/crypto.h>

#include <exception>
#include <utility>

namespace tazu {

namespace detail {
template<typename T>
struct WorkerOutcome {
    T value{};
    std::exception_ptr error;
};
} // namespace detail

// Runs `job` on `pool` (the global one unless told) and gives its result
// back on the caller's thread, its exception included: QFuture itself would
// only carry QException types across threads.
template<typename T, typename Job>
QCoro::Task<T> onWorker(Job job, QThreadPool *pool = QThreadPool::globalInstance()) {
    auto future = QtConcurrent::run(pool, [job = std::move(job)]() mutable {
        detail::WorkerOutcome<T> outcome;
        try {
            outcome.value = job();
        } catch (...) {
            outcome.error = std::current_exception();
        }
        // Pooled threads outlive OpenSSL's exit handler; free this thread's
        // OpenSSL state now so that exit does not free it twice.
        OPENSSL_thread_stop();
        return outcome;
    });
    // The watcher reports from the event loop even when the job is already
    // done, so the caller is never resumed inside the call that started the
    // job: what it shows while the job runs stays at least until that turn.
    QFutureWatcher<detail::WorkerOutcome<T>> watcher;
    watcher.setFuture(future);
    co_await qCoro(&watcher, &QFutureWatcherBase::finished);
    detail::WorkerOutcome<T> outcome = future.takeResult();
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    co_return std::move(outcome.value);
}

} // namespace tazu
