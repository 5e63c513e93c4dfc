// What the full-window call screen costs while a voice call runs: processor
// time in percent of one core over 10 s of the screen at 1366 × 768, its
// timer moving each second as the call manager moves it, and the same for
// the call bar over an empty app. Bar: the screen under 10 % of a core.
// Drawn offscreen unless QT_QPA_PLATFORM asks for a real display (xcb under
// Xvfb also counts the copies to the X server).

#include "bench_main.h"
#include "fixtures/offline_services.h"
#include "support/proc_status.h"
#include "ui/call/recording_call_host.h"

#include "app/ui/call/call_layer.h"
#include "app/ui/kit/theme_manager.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

namespace tazu::test {
namespace {

constexpr QSize kWindow(1366, 768);
constexpr int kShownMs = 10000;
constexpr int kTickMs = 1000;

// Percent of one core over `ms` of the event loop, the call told changed
// each second as its timer moves.
double cpuPercentOver(RecordingCallHost &host, int ms) {
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &host, &RecordingCallHost::notify);
    tick.start(kTickMs);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    const qint64 start = tazu::test::processCpuNs();
    loop.exec();
    return 100.0 * double(tazu::test::processCpuNs() - start) / 1e6 / ms;
}

void callView(benchmark::State &state, bool minimized) {
    OfflineServices offline;
    ThemeManager theme([]() -> QCoro::Task<std::optional<bool>> { co_return std::nullopt; });
    RecordingCallHost host;
    QWidget window;
    auto *layer = new CallLayer(host, offline.providers, new QWidget, &window);
    theme.attach(window);
    window.resize(kWindow);
    layer->resize(kWindow);
    window.show();
    host.start(CallPhase::active, false).minimized = minimized;
    host.notify();
    // Settled: the first paints and the colours' fade are not what a call costs.
    (void)cpuPercentOver(host, kTickMs);
    for (auto _ : state) {
        state.counters["cpu_pct"] = cpuPercentOver(host, kShownMs);
    }
}

void CallScreenShown(benchmark::State &state) {
    callView(state, false);
}
BENCHMARK(CallScreenShown)->Iterations(1)->Unit(benchmark::kSecond);

void CallBarShown(benchmark::State &state) {
    callView(state, true);
}
BENCHMARK(CallBarShown)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace tazu::test

int main(int argc, char **argv) {
    return tazu::bench::runOffscreenBenchmarks<QApplication>(argc, argv);
}
