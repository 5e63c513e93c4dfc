// What the received audio's output costs between calls: processor time over
// an idle spell, in percent of one core, the process's threads and its
// memory, before the first call and after ten calls of two seconds each
// (an input mixed into a clocked sink, then gone). Bar: after the calls,
// idle cost and memory within 10 % of before.

#include "bench_main.h"
#include "app/rtc/rtc_audio_output.h"
#include "rtc/rtc_test_util.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <ctime>

namespace tazu::test {
namespace {

constexpr int kCalls = 10;
constexpr int kCallMs = 2000;
constexpr int kIdleMs = 3000;

double rssMb() {
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return 0;
}

double threads() {
    return static_cast<double>(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Percent of one core the process used over an idle spell of the event loop.
double idleCpuPercent() {
    timespec start{};
    timespec end{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
    spin([] { return false; }, kIdleMs);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
    const double used = static_cast<double>(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
    return 100.0 * used / (kIdleMs / 1000.0);
}

void callIdle(benchmark::State &state) {
    gst_init(nullptr, nullptr);
    for (auto _ : state) {
        rtc::AudioOutput output(QStringLiteral("fakesink sync=true"));
        output.prepare();
        state.counters["idle_cpu_pct_before"] = idleCpuPercent();
        state.counters["rss_mb_before"] = rssMb();
        state.counters["threads_before"] = threads();
        for (int call = 0; call < kCalls; ++call) {
            const QByteArray channel = output.addInput();
            spin([] { return false; }, kCallMs);
            output.removeInput(channel);
        }
        state.counters["idle_cpu_pct_after"] = idleCpuPercent();
        state.counters["rss_mb_after"] = rssMb();
        state.counters["threads_after"] = threads();
    }
}
BENCHMARK(callIdle)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
} // namespace tazu::test
