#include "support/run_sync.h"
#include "util/completer.h"
#include "util/detached.h"
#include "util/error.h"
#include "util/with_timeout.h"

#include <QCoroTimer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>

using namespace std::chrono_literals;
using tazu::Completer;
using tazu::test::runSync;

namespace {

template<typename T>
QCoro::Task<T> awaitOutcome(Completer<T> completer) {
    co_return co_await completer;
}

QCoro::Task<void> awaitDone(Completer<void> completer) {
    co_await completer;
}

QCoro::Task<QThread *> threadAfter(Completer<int> completer) {
    co_await completer;
    co_return QThread::currentThread();
}

QCoro::Task<int> afterDelay(std::chrono::milliseconds delay, int value, bool fail = false) {
    co_await QCoro::sleepFor(delay);
    if (fail) {
        throw tazu::StateError(QStringLiteral("сбой"));
    }
    co_return value;
}

QCoro::Task<void> failing() {
    co_await afterDelay(1ms, 0);
    throw tazu::StateError(QStringLiteral("упало в фоне"));
}

} // namespace

TEST(Completer, EveryAwaiterGetsTheFirstOutcome) {
    Completer<int> completer;
    auto first = awaitOutcome(completer);
    auto second = awaitOutcome(completer);
    QTimer::singleShot(1, [completer]() mutable {
        EXPECT_TRUE(completer.complete(5));
        EXPECT_FALSE(completer.complete(6));
    });
    EXPECT_EQ(runSync(std::move(first)), 5);
    EXPECT_EQ(runSync(std::move(second)), 5);
    // Awaiting an already completed completer does not suspend.
    EXPECT_EQ(runSync(awaitOutcome(completer)), 5);
}

TEST(Completer, FailureIsRethrownToAwaiters) {
    Completer<int> completer;
    completer.fail(std::make_exception_ptr(tazu::StateError(QStringLiteral("нет"))));
    EXPECT_FALSE(completer.complete(1));
    try {
        runSync(awaitOutcome(completer));
        FAIL() << "no exception";
    } catch (const tazu::StateError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("нет"));
    }
}

// A transfer's two ends run on threads of their own: a completion from
// elsewhere must wake each waiter on the thread that waits, never on the
// completing thread or the main one.
TEST(Completer, ResumesEachWaiterOnTheThreadItWaitsOn) {
    Completer<int> outcome;
    Completer<void> workerWaits;
    Completer<QThread *> workerResumed;
    std::unique_ptr<QThread> worker(QThread::create([outcome, workerWaits, workerResumed]() mutable {
        auto resumed = threadAfter(outcome);
        workerWaits.complete();
        workerResumed.complete(runSync(std::move(resumed)));
    }));
    worker->start();
    auto mainResumed = threadAfter(outcome);
    runSync(awaitDone(workerWaits));
    std::unique_ptr<QThread> completing(QThread::create([outcome]() mutable { outcome.complete(1); }));
    completing->start();
    EXPECT_EQ(runSync(std::move(mainResumed)), QThread::currentThread());
    EXPECT_EQ(runSync(awaitOutcome(workerResumed)), worker.get());
    worker->wait();
    completing->wait();
}

TEST(FirstOfWithTimeout, Table) {
    struct Case {
        std::chrono::milliseconds work;
        std::chrono::milliseconds limit;
        bool fail;
        std::optional<int> expected;
        bool throws;
    };
    const Case cases[] = {
        {1ms, 500ms, false, 42, false},
        {500ms, 10ms, false, std::nullopt, false},
        {1ms, 500ms, true, std::nullopt, true},
        {500ms, 10ms, true, std::nullopt, false},
    };
    for (const auto &c : cases) {
        auto task = tazu::firstOfWithTimeout(afterDelay(c.work, 42, c.fail), c.limit);
        if (c.throws) {
            EXPECT_THROW(runSync(std::move(task)), tazu::StateError);
        } else {
            EXPECT_EQ(runSync(std::move(task)), c.expected);
        }
    }
    // Let the late tasks of the table finish before the next test.
    runSync(afterDelay(600ms, 0));
}

TEST(StartDetached, PrintsTheFailureInsteadOfDroppingIt) {
    testing::internal::CaptureStderr();
    tazu::startDetached(failing(), QStringLiteral("проба"));
    runSync(afterDelay(20ms, 0));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("проба: упало в фоне"), std::string::npos) << err;
}
