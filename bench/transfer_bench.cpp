// Direct transfers in bytes per second: gzip at level 6 in 256 KiB pieces
// (what bounds the LAN path), 256 MiB through the LAN link with the block
// protocol (peak RSS growth in `rss_mib`), and 128 MiB through a data channel
// with the protocol (digests on, no compression) beside the bare paced pump
// of the same size (datachannel_raw, shared with rtc_bench).

#include "app/p2p/support/dc_link.h"
#include "app/p2p/support/file_trip.h"
#include "app/p2p/support/lan_test_support.h"
#include "bench_main.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <QCoreApplication>

namespace tazu::test {
namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kGzipPiece = 256 * 1024;

QByteArray benchData(bool text, qint64 size) {
    return text ? textBytes(size) : randomBytes(size, 77);
}

void gzipPieces(benchmark::State &state, bool text) {
    const QByteArray data = benchData(text, 64 * kMiB);
    QByteArray out(static_cast<qsizetype>(compressBound(kGzipPiece) + 64), Qt::Uninitialized);
    for (auto _ : state) {
        for (qint64 at = 0; at < data.size(); at += kGzipPiece) {
            z_stream stream{};
            deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
            stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData() + at));
            stream.avail_in = static_cast<uInt>(std::min(kGzipPiece, data.size() - at));
            stream.next_out = reinterpret_cast<Bytef *>(out.data());
            stream.avail_out = static_cast<uInt>(out.size());
            deflate(&stream, Z_FINISH);
            deflateEnd(&stream);
            benchmark::DoNotOptimize(stream.total_out);
        }
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}
void gzip_random(benchmark::State &state) {
    gzipPieces(state, false);
}
void gzip_text(benchmark::State &state) {
    gzipPieces(state, true);
}
BENCHMARK(gzip_random)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(gzip_text)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void lanRun(benchmark::State &state, bool text) {
    const FileTrip trip{text ? "text.txt" : "random.bin", text, 256 * kMiB};
    TripFigures figures;
    for (auto _ : state) {
        const LanPair link = lanPair();
        if (!link.serving) {
            state.SkipWithError("no LAN link");
            return;
        }
        figures = expectFileTrip(link.fetching, link.serving, tazu::TransferProtocol::lan, trip);
        state.SetIterationTime(static_cast<double>(figures.transferNs) / 1e9);
    }
    state.SetBytesProcessed(state.iterations() * trip.size);
    state.counters["rss_mib"] = static_cast<double>(figures.peakGrowthKb) / 1024.0;
}
void lan_random(benchmark::State &state) {
    lanRun(state, false);
}
void lan_text(benchmark::State &state) {
    lanRun(state, true);
}
BENCHMARK(lan_random)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(lan_text)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void datachannel_protocol(benchmark::State &state) {
    const FileTrip trip{"random.bin", false, 128 * kMiB};
    for (auto _ : state) {
        DcLink link;
        if (!link.open()) {
            state.SkipWithError("the channel did not open");
            return;
        }
        const TripFigures figures =
            expectFileTrip(link.fetching, link.serving, tazu::TransferProtocol::dataChannel, trip, false);
        state.SetIterationTime(static_cast<double>(figures.transferNs) / 1e9);
    }
    state.SetBytesProcessed(state.iterations() * trip.size);
}
BENCHMARK(datachannel_protocol)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

} // namespace
} // namespace tazu::test

int main(int argc, char **argv) {
    return tazu::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
