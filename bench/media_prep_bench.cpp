// Photo preparation as the send pipeline runs it: camera-sized JPEGs one after
// another, while a 10 ms timer on the event loop measures how long the loop
// was kept from running.

#include "app/media/image_tools.h"
#include "support/run_sync.h"
#include "support/test_media.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include "bench_main.h"

namespace {

// Prepares one encoded JPEG over and over through a coroutine and times the whole series. A ticker
// on the same event loop notes the longest stretch between two ticks, so work that holds the
// loop's thread shows up as a gap. Over the iterations the gap is kept as a maximum and the time
// as a sum.
const int kPhotos = tazu::bench::sized(10, 1);

QCoro::Task<void> prepareAll(QByteArray source) {
    for (int i = 0; i < kPhotos; ++i) {
        const tazu::PreparedPhoto photo = co_await tazu::ImageTools::preparePhoto(source, QStringLiteral("image/jpeg"));
        benchmark::DoNotOptimize(photo.bytes.size());
    }
}

void BM_PreparePhotoTenCameraJpegs(benchmark::State &state) {
    const QByteArray source = tazu::test::encodePicture(tazu::test::patternImage(tazu::bench::sized(4000, 400), tazu::bench::sized(3000, 300)), "jpeg", 92);
    qint64 worstGap = 0;
    qint64 totalMs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        qint64 lastTick = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(10);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            // An idle loop already gives gaps of about 10 ms, the interval itself.
            worstGap = std::max(worstGap, now - lastTick);
            lastTick = now;
        });
        clock.start();
        ticker.start();
        tazu::test::runSync(prepareAll(source));
        ticker.stop();
        // The stretch after the last tick has no tick to close it: one at 480 ms and an end at 530
        // add a gap of 50. Without a single tick, lastTick is still 0 and the whole run counts.
        worstGap = std::max(worstGap, clock.elapsed() - lastTick);
        totalMs += clock.elapsed();
    }
    state.counters["max_tick_gap_ms"] = static_cast<double>(worstGap);
    // For example, 4500 ms over 3 iterations of 10 photos is 150 ms.
    state.counters["ms_per_photo"] = static_cast<double>(totalMs) / (kPhotos * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_PreparePhotoTenCameraJpegs)->Unit(benchmark::kMillisecond)->Iterations(tazu::bench::sized(3, 1))->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    return tazu::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
