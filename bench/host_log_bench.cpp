// The install log's path for the output of a remote script: 8 MiB of mixed
// Russian and Latin text in 4 KiB pieces (cut wherever, so characters split)
// through the stream decoder, the password scrubber, the log buffer and the
// own-server section's log box, with the event loop let run as a run would.

#include "app/host/host_log.h"
#include "app/ui/settings/host_log_box.h"

#include "bench_main.h"

#include <QApplication>

#include <algorithm>

namespace {

const qsizetype kTotal = tazu::bench::sized<qsizetype>(8 * 1024 * 1024, 64 * 1024);
constexpr qsizetype kPiece = 4096;
constexpr int kPiecesPerTurn = 16;
const QString kPassword = QStringLiteral("Пароль-9 x");

QByteArray output() {
    const QByteArray lines = QStringLiteral("Устанавливаю пакеты: git curl openssl ca-certificates… готово\n"
                                            "Get:1 http://deb.debian.org/debian bookworm InRelease [151 kB]\n"
                                            "пароль: Пароль-9 x (не должен попасть в журнал)\n"
                                            "Container tazu-web-1  Started · контейнер запущен\n")
                                 .toUtf8();
    QByteArray all;
    all.reserve(kTotal + lines.size());
    while (all.size() < kTotal) {
        all += lines;
    }
    all.truncate(kTotal);
    return all;
}

void BM_OutputToLogBox(benchmark::State &state) {
    const QByteArray bytes = output();
    tazu::HostLogBox box;
    box.resize(688, 240);
    box.show();
    for (auto _ : state) {
        box.clear();
        tazu::StreamDecoder decoder;
        tazu::HostLogSink sink(kPassword, [&box](const QString &piece) { box.append(piece); });
        int pieces = 0;
        for (qsizetype at = 0; at < bytes.size(); at += kPiece) {
            sink.emitText(decoder.decode(QByteArrayView(bytes.constData() + at, std::min(kPiece, bytes.size() - at))), tazu::HostStream::out);
            if (++pieces % kPiecesPerTurn == 0) {
                QCoreApplication::processEvents();
            }
        }
        sink.emitText(decoder.flush(), tazu::HostStream::out);
        sink.flush();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(sink.buffer().size());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.counters["log_chars"] = static_cast<double>(box.text().size());
}

BENCHMARK(BM_OutputToLogBox)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    return tazu::bench::runOffscreenBenchmarks<QApplication>(argc, argv);
}
