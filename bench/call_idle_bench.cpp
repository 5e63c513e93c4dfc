// What the received audio's output costs between calls: processor time over
// an idle spell, in percent of one core, the process's threads and its
// memory, before the first call and after ten calls of two seconds each
// (an input mixed into a clocked sink, then gone), into the engine's own
// sink and into a private sound server. Bar: after the calls, idle cost and
// memory within 10 % of before. GLib keeps a finished task's thread parked
// for up to 15 s: the threads are counted again once it had the time to go.

#include "bench_main.h"
#include "app/rtc/rtc_audio_output.h"
#include "fixtures/pulse_audio/pulse_audio.h"
#include "support/proc_status.h"

#include <gst/gst.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>

namespace tazu::test {
namespace {

const int kCalls = bench::sized(10, 1);
const int kCallMs = bench::sized(2000, 100);
const int kIdleMs = bench::sized(3000, 100);
const int kParkedThreadMs = bench::sized(16000, 0);

double rssMb() {
    return static_cast<double>(statusKb("VmRSS:")) / 1024.0;
}

double threads() {
    return static_cast<double>(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// The event loop left alone for `ms`: no polling of the bench's own.
void idle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Percent of one core the process used over an idle spell of the event loop.
double idleCpuPercent() {
    const qint64 start = tazu::test::processCpuNs();
    idle(kIdleMs);
    return 100.0 * double(tazu::test::processCpuNs() - start) / 1e6 / kIdleMs;
}

// `sink` as the engine takes it: a launch line, empty for the sound server's.
void callIdle(benchmark::State &state, const char *sink) {
    gst_init(nullptr, nullptr);
    const QString sinkLine = QString::fromUtf8(sink);
    if (sinkLine.isEmpty() && !startPulseAudio()) {
        state.SkipWithError("the private sound server did not start");
        return;
    }
    for (auto _ : state) {
        rtc::AudioOutput output(sinkLine);
        output.prepare();
        state.counters["idle_cpu_pct_before"] = idleCpuPercent();
        state.counters["rss_mb_before"] = rssMb();
        state.counters["threads_before"] = threads();
        for (int call = 0; call < kCalls; ++call) {
            const QByteArray channel = output.addInput();
            idle(kCallMs);
            output.removeInput(channel);
        }
        state.counters["idle_cpu_pct_after"] = idleCpuPercent();
        state.counters["rss_mb_after"] = rssMb();
        state.counters["threads_after"] = threads();
        idle(kParkedThreadMs);
        state.counters["threads_later"] = threads();
    }
}
BENCHMARK_CAPTURE(callIdle, engine_sink, "fakesink sync=true")->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(callIdle, sound_server, "")->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
} // namespace tazu::test
