#include "support/quiet_exit.h"

#include "app/rtc/rtc_peer_connection.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QThreadPool>

#include <glib.h>
#include <gst/gst.h>

#include <functional>

namespace tazu::test {

namespace {

constexpr int kQuietSamples = 5;
constexpr int kSampleMs = 200;
// Without GStreamer the threads left are Qt's and GLib's, which end at once.
constexpr int kSampleWithoutGstreamerMs = 40;
constexpr int kLongestSettleMs = 8000;
// Threads the application ends on its way out are joined or nearly gone.
constexpr int kAfterApplicationSampleMs = 20;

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

// Until the thread count held still over kQuietSamples samples, `between`
// running between two of them.
void awaitStillThreads(int sampleMs, const std::function<void()> &between) {
    int quiet = 0;
    int threads = threadCount();
    for (int waited = 0; quiet < kQuietSamples && waited < kLongestSettleMs; waited += sampleMs) {
        between();
        const int now = threadCount();
        quiet = now == threads ? quiet + 1 : 0;
        threads = now;
    }
}

// GStreamer's elements (DTLS above all) end their threads a while after
// their pipeline is gone.
int settleSampleMs() {
    return gst_is_initialized() ? kSampleMs : kSampleWithoutGstreamerMs;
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
    const int sampleMs = settleSampleMs();
    awaitStillThreads(sampleMs, [sampleMs] { runEventsFor(sampleMs); });
}

void settleAfterApplication() {
    awaitStillThreads(kAfterApplicationSampleMs, [] { QThread::msleep(kAfterApplicationSampleMs); });
}

} // namespace tazu::test
