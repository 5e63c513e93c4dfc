// The emoji picker's costs: the check of which emoji the font draws (every
// emoji of the table shaped on one core), the time from opening the first
// picker of a run to a filled grid on a first run (the check runs) and on a
// later one (its kept answer is read), a search as the user types, and one
// frame of the smileys grid.

#include "app/prefs.h"
#include "app/ui/widgets/emoji/emoji_drawability.h"
#include "app/ui/widgets/emoji/emoji_grid.h"
#include "app/ui/widgets/emoji/emoji_picker.h"
#include "app/ui/widgets/emoji/emoji_table.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <optional>

#include <benchmark/benchmark.h>
#include "bench_main.h"

namespace {

// The argument that makes this program open one picker and print how many
// milliseconds it took until its grid was filled.
constexpr char kPickerProbe[] = "--first-picker-probe";
constexpr int kProbeWaitMs = 120000;

void BM_DrawabilityCheck(benchmark::State &state) {
    const QStringList texts = tazu::EmojiDrawability::texts();
    const QString family = state.range(0) == 0 ? QStringLiteral("Noto Color Emoji") : QStringLiteral("DejaVu Sans");
    qsizetype drawable = 0;
    for (auto _ : state) {
        drawable = tazu::EmojiDrawability::check(family, texts).drawable.size();
    }
    state.counters["emoji"] = double(texts.size());
    state.counters["drawable"] = double(drawable);
}

// One run of the probe with its own cache folder; its milliseconds, or none.
std::optional<double> probeRun(const QString &cacheHome) {
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), cacheHome);
    probe.setProcessEnvironment(environment);
    probe.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kPickerProbe)});
    if (!probe.waitForFinished(kProbeWaitMs) || probe.exitCode() != 0) {
        return std::nullopt;
    }
    bool ok = false;
    const double ms = probe.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? std::optional(ms) : std::nullopt;
}

// Arg 0: a first run, nothing kept; 1: a later run, the answer kept by an
// earlier one. Each iteration is a fresh process, as a run of the program is.
void BM_FirstPickerFilled(benchmark::State &state) {
    const bool later = state.range(0) == 1;
    for (auto _ : state) {
        QTemporaryDir cache;
        if (later && !probeRun(cache.path())) {
            state.SkipWithError("the earlier run failed");
            return;
        }
        const std::optional<double> ms = probeRun(cache.path());
        if (!ms) {
            state.SkipWithError("the probe failed");
            return;
        }
        state.SetIterationTime(*ms / 1000.0);
    }
}

// In the probe process: the first picker of the run, from its making to a filled grid.
int probeFirstPicker(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QTemporaryDir dir;
    tazu::Prefs prefs(std::make_unique<QSettings>(dir.filePath(QStringLiteral("p.ini")), QSettings::IniFormat));
    QElapsedTimer clock;
    clock.start();
    tazu::EmojiPicker picker({}, prefs);
    picker.resize(360, 280);
    picker.show();
    if (!QTest::qWaitFor([&picker] { return picker.isReady() && !picker.grid().cells().isEmpty(); },
                         kProbeWaitMs)) {
        return 1;
    }
    std::printf("%.3f\n", double(clock.nsecsElapsed()) / 1e6);
    return 0;
}

void BM_Search(benchmark::State &state) {
    const tazu::EmojiTable &table = tazu::EmojiTable::instance();
    const QString queries[] = {QStringLiteral("с"), QStringLiteral("се"), QStringLiteral("сер"),
                               QStringLiteral("серд"), QStringLiteral("сердце")};
    for (auto _ : state) {
        for (const QString &query : queries) {
            benchmark::DoNotOptimize(table.search(query));
        }
    }
    state.counters["keystrokes"] = 5;
}

void BM_GridFrame(benchmark::State &state) {
    QTemporaryDir dir;
    tazu::Prefs prefs(std::make_unique<QSettings>(dir.filePath(QStringLiteral("p.ini")), QSettings::IniFormat));
    tazu::EmojiPicker picker({}, prefs);
    picker.resize(360, 280);
    picker.show();
    if (!QTest::qWaitFor([&picker] { return picker.isReady(); }, 60000)) {
        state.SkipWithError("the font check did not end");
        return;
    }
    QApplication::processEvents();
    QWidget *viewport = picker.grid().viewport();
    QImage image(viewport->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        viewport->render(&image);
    }
    state.counters["cells"] = double(picker.grid().cells().size());
}

BENCHMARK(BM_DrawabilityCheck)->Arg(0)->Arg(1)->Iterations(tazu::bench::sized(3, 1))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPickerFilled)->Arg(0)->Arg(1)->Iterations(tazu::bench::sized(3, 1))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridFrame)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    if (argc == 2 && std::strcmp(argv[1], kPickerProbe) == 0) {
        return probeFirstPicker(argc, argv);
    }
    // The pickers here keep the check's answer in a folder of this run's,
    // not in the user's cache.
    const QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    return tazu::bench::runOffscreenBenchmarks<QApplication>(argc, argv);
}
