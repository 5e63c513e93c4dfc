// A bare data channel between two engines in one process over loopback:
// 128 MiB in 64 KiB messages, paced on the buffered amount as the transfers
// pace (4 MiB cap, 1 MiB low event, 50 ms poll), in bytes per second
// ("datachannel_raw"), with the peak RSS growth in `rss_mib`. Compare with the engine's own loopback figure in the
// platform notes (30-49 MB/s).

#include "rss_counter.h"
#include "smoke_run.h"
#include "rtc/rtc_test_util.h"
#include "support/run_sync.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

namespace tazu::test {
namespace {

const qint64 kTotal = bench::sized(128LL * 1024 * 1024, 1024LL * 1024);

void datachannel_raw(benchmark::State &state) {
    const QByteArray piece(64 * 1024, 'x');
    FilePair files;
    runSync(files.pair.negotiate(files.pair.a));
    if (!files.open()) {
        state.SkipWithError("the channel did not open");
        return;
    }
    qint64 arrived = 0;
    QObject::connect(files.remote.get(), &RtcDataChannel::binaryMessage, files.remote.get(),
                     [&arrived](const QByteArray &bytes) { arrived += bytes.size(); });
    qint64 expected = 0;
    const qint64 before = resetPeakRss();
    for (auto _ : state) {
        expected += kTotal;
        runSync(sendPaced(files.local, kTotal, [&piece](qint64, qint64 size) { return piece.left(size); }));
        if (!spin([&] { return arrived >= expected; }, 120000)) {
            state.SkipWithError("not everything arrived");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kTotal);
    setRss(state, statusKb("VmHWM:") - before);
}
BENCHMARK(datachannel_raw)->Unit(benchmark::kMillisecond)->Iterations(bench::sized(3, 1))->UseRealTime();

} // namespace
} // namespace tazu::test

