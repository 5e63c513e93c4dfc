// The glass bars of a conversation page, 1280 × 800 at pixel ratio 1, over
// the 10,000-message feed: a 56 px header and a 64 px composer region, each
// on its own glass (grabbed at a quarter of the size, blurred, scaled back).
// - glass frame: both backdrops grabbed and blurred afresh and the bars
//   painted. Bar: within 4 ms;
// - scrolled glass frame: the feed moved 60 px, the whole window painted
//   with both bars refreshed. Goal of the chat screen: a frame within 8 ms.

#include "bench_main.h"
#include "feed_history.h"

#include "app/ui/kit/kit_style.h"
#include "app/ui/widgets/glass.h"

#include <QPainter>
#include <QScrollBar>

#include <benchmark/benchmark.h>

namespace {

using namespace tazu;
using namespace tazu::bench;

constexpr int kHeader = 56;
constexpr int kComposer = 64;

// A bar that paints nothing but its glass.
class GlassBar final : public QWidget {
public:
    GlassBar(QWidget &behind, QWidget *parent) : QWidget(parent), glass(new Glass(*this, behind)) {
        glass->setOn(true);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    Glass *glass;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        Glass::over(painter, *this, QColor(0xff, 0xff, 0xff));
    }
};

struct Page {
    Page() {
        world.feed->setInsets(kHeader, kComposer);
        header = new GlassBar(*world.feed, &world.window);
        header->setGeometry(0, 0, kWindow.width(), kHeader);
        composer = new GlassBar(*world.feed, &world.window);
        composer->setGeometry(0, kWindow.height() - kComposer, kWindow.width(), kComposer);
        QApplication::processEvents();
    }

    void refresh() {
        header->glass->invalidate();
        composer->glass->invalidate();
    }

    World world;
    GlassBar *header = nullptr;
    GlassBar *composer = nullptr;
};

void BM_GlassFrame(benchmark::State &state) {
    Page page;
    QImage bars(kWindow.width(), kHeader, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        page.refresh();
        page.header->render(&bars);
        page.composer->render(&bars);
    }
    state.counters["grabs"] = page.header->glass->grabs() + page.composer->glass->grabs();
}
BENCHMARK(BM_GlassFrame)->Unit(benchmark::kMillisecond);

void BM_ScrolledGlassFrame(benchmark::State &state) {
    Page page;
    QScrollBar *bar = page.world.feed->verticalScrollBar();
    bar->setValue(bar->maximum());
    for (auto _ : state) {
        if (bar->value() == 0) {
            state.PauseTiming();
            bar->setValue(bar->maximum());
            state.ResumeTiming();
        }
        bar->setValue(bar->value() - kStep);
        page.refresh();
        page.world.window.render(&page.world.image);
    }
}
BENCHMARK(BM_ScrolledGlassFrame)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_SCALE_FACTOR", "1");
    return tazu::bench::runOffscreenBenchmarks<QApplication>(argc, argv);
}
