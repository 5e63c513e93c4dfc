#include "support/quiet_exit.h"

#include "app/rtc/rtc_peer_connection.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QThreadPool>

#include <glib.h>

namespace tazu::test {

namespace {

constexpr int kQuietSamples = 5;
constexpr int kSampleMs = 200;
constexpr int kLongestSettleMs = 8000;

int threadCount() {
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

void runEventsFor(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QEventLoop().processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

} // namespace

void settleBeforeExit() {
    QElapsedTimer clock;
    clock.start();
    while (RtcPeerConnection::stopping() > 0 && clock.elapsed() < kLongestSettleMs) {
        runEventsFor(kSampleMs);
    }
    QThreadPool::globalInstance()->waitForDone();
    g_thread_pool_set_max_unused_threads(0);
    g_thread_pool_stop_unused_threads();
    int quiet = 0;
    int threads = threadCount();
    for (int waited = 0; quiet < kQuietSamples && waited < kLongestSettleMs; waited += kSampleMs) {
        runEventsFor(kSampleMs);
        const int now = threadCount();
        quiet = now == threads ? quiet + 1 : 0;
        threads = now;
    }
}

} // namespace tazu::test
