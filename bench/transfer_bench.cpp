// Direct transfers in bytes per second, with the peak RSS growth in
// `rss_mib`: gzip at level 6 in 256 KiB pieces on one thread (what bounds
// the LAN path); 1 GiB through the LAN link with the block protocol, the
// sender in a child process and the receiver on a thread of the parent, as
// on two devices, the median of three runs, with each end's highest peak
// growth (`rss_send_mib`, `rss_receive_mib`) and the processor time of both
// during the median transfer in `cpu_s` (random bytes also without digests); the bare TLS pump of the same
// link on two threads of one process (the ceiling), the median of five runs;
// 128 MiB through a data channel with the protocol (digests on, no
// compression) beside the bare paced pump of the same size (datachannel_raw,
// shared with rtc_bench); and 256 MiB cut at its middle and resumed, each
// end on a thread of its own, with the bytes sent again in `resent_blocks`.

#include "app/p2p/support/dc_link.h"
#include "app/p2p/support/file_trip.h"
#include "app/p2p/support/lan_test_support.h"
#include "bench_main.h"
#include "rss_counter.h"
#include "sender_process.h"
#include "util/heap_tuning.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <vector>

namespace tazu::test {
namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kGzipPiece = 256 * 1024;

QByteArray benchData(bool text, qint64 size) {
    return text ? textBytes(size) : randomBytes(size, 77);
}


void gzipPieces(benchmark::State &state, bool text) {
    const QByteArray data = benchData(text, bench::sized<qint64>(64, 1) * kMiB);
    QByteArray out(static_cast<qsizetype>(compressBound(kGzipPiece) + 64), Qt::Uninitialized);
    const qint64 before = resetPeakRss();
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
    setRss(state, statusKb("VmHWM:") - before);
}
void gzip_random(benchmark::State &state) {
    gzipPieces(state, false);
}
void gzip_text(benchmark::State &state) {
    gzipPieces(state, true);
}
BENCHMARK(gzip_random)->Unit(benchmark::kMillisecond)->Iterations(tazu::bench::sized(2, 1))->UseRealTime();
BENCHMARK(gzip_text)->Unit(benchmark::kMillisecond)->Iterations(tazu::bench::sized(2, 1))->UseRealTime();

const qint64 kLanSize = bench::sized<qint64>(1024, 4) * kMiB;
constexpr qint64 kTlsPiece = 256 * 1024;

// A single run swings with the host's other work, as the pump's do: the
// median of three of the same file, with the highest peak of each end.
void lanRun(benchmark::State &state, bool text, bool verify = true) {
    const int runs = bench::sized(3, 1);
    const FileTrip trip{text ? "text.txt" : "random.bin", text, kLanSize};
    for (auto _ : state) {
        std::vector<SplitTripFigures> all = expectSplitLanTrips(trip, verify, runs);
        if (all.size() != static_cast<size_t>(runs)) {
            state.SkipWithError("not every run was measured");
            return;
        }
        double sendMib = 0;
        double receiveMib = 0;
        for (const SplitTripFigures &one : all) {
            sendMib = std::max(sendMib, static_cast<double>(one.sender.peakGrowthKb) / 1024.0);
            receiveMib = std::max(receiveMib, static_cast<double>(one.receiver.peakGrowthKb) / 1024.0);
        }
        std::nth_element(all.begin(), all.begin() + runs / 2, all.end(),
            [](const SplitTripFigures &a, const SplitTripFigures &b) {
                return a.receiver.transferNs < b.receiver.transferNs;
            });
        const SplitTripFigures &median = all[runs / 2];
        state.SetIterationTime(static_cast<double>(median.receiver.transferNs) / 1e9);
        state.counters["rss_send_mib"] = sendMib;
        state.counters["rss_receive_mib"] = receiveMib;
        state.counters["cpu_s"] = static_cast<double>(median.receiver.cpuNs + median.sender.cpuNs) / 1e9;
    }
    state.SetBytesProcessed(state.iterations() * trip.size);
}
void lan_random(benchmark::State &state) {
    lanRun(state, false);
}
void lan_text(benchmark::State &state) {
    lanRun(state, true);
}
// Without the block digests, as the app's LAN downloads run: what the
// protocol costs beside the bare pump once SHA-256 is out of the way.
void lan_random_undigested(benchmark::State &state) {
    lanRun(state, false, false);
}
BENCHMARK(lan_random)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(lan_random_undigested)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(lan_text)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// The same link without the block protocol: frames of the LAN piece size
// pumped one way as fast as the channel takes them.
QCoro::Task<void> pumpOut(Completer<std::optional<LanOffer>> offered, QByteArray piece, qint64 total) {
    auto starting = LanServer::start(loopbackSource(), shortTimings());
    const std::shared_ptr<LanServer> server = co_await std::move(starting);
    offered.complete(server ? std::optional<LanOffer>(server->offer()) : std::nullopt);
    // Not awaited inside a conditional expression: GCC releases the awaited
    // result's temporary there twice.
    std::shared_ptr<TransferChannel> channel;
    if (server) {
        auto accepting = server->channel();
        channel = co_await std::move(accepting);
    }
    if (!channel) {
        co_return;
    }
    for (qint64 sent = 0; sent < total; sent += piece.size()) {
        auto sending = channel->sendBytes(piece);
        co_await std::move(sending);
    }
    // The receiver closes once it has everything.
    auto reading = channel->next();
    co_await std::move(reading);
}

QCoro::Task<void> pumpIn(Completer<std::optional<LanOffer>> offered, qint64 total, qint64 *arrived) {
    const std::optional<LanOffer> offer = co_await offered;
    if (!offer) {
        co_return;
    }
    auto connecting = lanConnect(*offer, shortTimings(), LanTargets::loopbackToo);
    const std::shared_ptr<TransferChannel> channel = co_await std::move(connecting);
    while (channel && *arrived < total) {
        auto reading = channel->next();
        const std::optional<TransferMessage> message = co_await std::move(reading);
        if (!message) {
            break;
        }
        if (const auto *bytes = std::get_if<QByteArray>(&*message)) {
            *arrived += bytes->size();
        }
    }
    if (channel) {
        auto closing = channel->close();
        co_await std::move(closing);
    }
}

// One run of the pump: its time, or none when not everything arrived.
std::optional<qint64> pumpOnce(const QByteArray &piece) {
    Completer<std::optional<LanOffer>> offered;
    qint64 arrived = 0;
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QThread> sending(QThread::create([&] {
        runSync(pumpOut(offered, piece, kLanSize));
        settle();
    }));
    std::unique_ptr<QThread> receiving(QThread::create([&] {
        runSync(pumpIn(offered, kLanSize, &arrived));
        settle();
    }));
    sending->start();
    receiving->start();
    sending->wait();
    receiving->wait();
    if (arrived < kLanSize) {
        return std::nullopt;
    }
    return clock.nsecsElapsed();
}

// A single run swings with the machine's other work: the median of five.
void lan_tls_bare(benchmark::State &state) {
    const int runs = bench::sized(5, 1);
    const QByteArray piece = randomBytes(kTlsPiece, 77);
    qint64 growthKb = 0;
    for (auto _ : state) {
        const qint64 before = resetPeakRss();
        std::vector<qint64> times;
        for (int run = 0; run < runs; ++run) {
            const std::optional<qint64> time = pumpOnce(piece);
            if (!time) {
                state.SkipWithError("not everything arrived");
                return;
            }
            times.push_back(*time);
        }
        std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
        state.SetIterationTime(static_cast<double>(times[runs / 2]) / 1e9);
        growthKb = statusKb("VmHWM:") - before;
    }
    state.SetBytesProcessed(state.iterations() * kLanSize);
    setRss(state, growthKb);
}
BENCHMARK(lan_tls_bare)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void datachannel_protocol(benchmark::State &state) {
    const FileTrip trip{"random.bin", false, bench::sized<qint64>(128, 2) * kMiB};
    TripFigures figures;
    for (auto _ : state) {
        DcLink link;
        if (!link.open()) {
            state.SkipWithError("the channel did not open");
            return;
        }
        figures = expectFileTrip(link.fetching, link.serving, tazu::TransferProtocol::dataChannel, trip, false);
        state.SetIterationTime(static_cast<double>(figures.transferNs) / 1e9);
    }
    state.SetBytesProcessed(state.iterations() * trip.size);
    setRss(state, figures.peakGrowthKb);
}
BENCHMARK(datachannel_protocol)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// One attempt of a resumed download over a fresh LAN link, each end on a
// thread of its own: the bytes the sender put on the wire. `cutAt` drops the
// link once that much is written.
qint64 lanAttempt(const std::shared_ptr<FileSource> &source, const std::shared_ptr<ReceiveSink> &sink, qint64 size,
    std::optional<qint64> cutAt) {
    Completer<std::optional<LanOffer>> offered;
    qint64 wire = 0;
    std::unique_ptr<QThread> sending(QThread::create([&] {
        runSync(outcomeOf(serveOnce(offered, source, false, [&wire](qint64 sent, qint64) { wire = sent; })));
        settle();
    }));
    std::unique_ptr<QThread> receiving(QThread::create([&] {
        runSync(outcomeOf(fetchOnce(offered, sink, size, true, [](qint64, qint64) {}, cutAt)));
        settle();
    }));
    sending->start();
    receiving->start();
    sending->wait();
    receiving->wait();
    return wire;
}

void resume_cut(benchmark::State &state) {
    const qint64 size = bench::sized<qint64>(256, 4) * kMiB;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cut.bin"));
    writeFile(path, randomBytes(size, 91));
    qint64 resent = 0;
    qint64 growthKb = 0;
    for (auto _ : state) {
        auto source = runSync(openShare(path, size));
        auto sink = runSync(receiveSink(dir.filePath(QStringLiteral("received")), QStringLiteral("cut.bin"),
            [](const ResumeRecord &) {}, std::nullopt));
        const qint64 before = resetPeakRss();
        QElapsedTimer clock;
        clock.start();
        const qint64 first = lanAttempt(source, sink, size, size / 2);
        const qint64 second = lanAttempt(source, sink, size, std::nullopt);
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        growthKb = statusKb("VmHWM:") - before;
        runSync(source->close());
        if (!sink->savedPath() || readFile(*sink->savedPath()) != readFile(path)) {
            state.SkipWithError("the resumed file did not arrive whole");
            return;
        }
        // The second attempt sends from the resume point to the end, so this
        // is what the first handed to the link past that point; what still
        // sat in the sender's socket or system buffers at the cut never went
        // over, so the figure bounds from above what crossed twice.
        resent = first + second - size;
    }
    state.SetBytesProcessed(state.iterations() * size);
    setRss(state, growthKb);
    state.counters["resent_mib"] = static_cast<double>(resent) / static_cast<double>(kMiB);
    state.counters["resent_blocks"] =
        static_cast<double>(resent) / static_cast<double>(tazu::TransferProtocol::lan.blockSize);
}
BENCHMARK(resume_cut)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

} // namespace
} // namespace tazu::test

int main(int argc, char **argv) {
    // Both ends allocate as the program does.
    tazu::keepLargeBuffersInHeap();
    if (qEnvironmentVariableIsSet(tazu::test::kServeFileVariable)) {
        const QCoreApplication app(argc, argv);
        return tazu::test::serveFileToParent(qEnvironmentVariable(tazu::test::kServeFileVariable));
    }
    return tazu::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
