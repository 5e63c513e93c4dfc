// The emoji picker's costs: the once-per-process check of which emoji the
// font draws (every emoji of the table shaped on one core), a search as the
// user types, and one frame of the smileys grid.

#include "app/prefs.h"
#include "app/ui/widgets/emoji/emoji_drawability.h"
#include "app/ui/widgets/emoji/emoji_grid.h"
#include "app/ui/widgets/emoji/emoji_picker.h"
#include "app/ui/widgets/emoji/emoji_table.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>
#include "bench_main.h"

namespace {

QStringList everyEmoji() {
    QStringList texts;
    for (const tazu::Emoji &emoji : tazu::EmojiTable::instance().all()) {
        texts.append(emoji.text);
        texts.append(emoji.variants);
    }
    return texts;
}

void BM_DrawabilityCheck(benchmark::State &state) {
    const QStringList texts = everyEmoji();
    const QString family = state.range(0) == 0 ? QStringLiteral("Noto Color Emoji") : QStringLiteral("DejaVu Sans");
    qsizetype drawable = 0;
    for (auto _ : state) {
        drawable = tazu::EmojiDrawability::check(family, texts).drawable.size();
    }
    state.counters["emoji"] = double(texts.size());
    state.counters["drawable"] = double(drawable);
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
BENCHMARK(BM_Search)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridFrame)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    return tazu::bench::runOffscreenBenchmarks<QApplication>(argc, argv);
}
