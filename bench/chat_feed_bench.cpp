// The message feed over 10,000 messages made in memory (a group of 20
// senders; texts of 20 to 400 characters, one in ten with spoilers, links or
// mentions; one in ten a photo with a 48 × 36 preview), 1280 × 800 at pixel
// ratio 1 on a plain background:
// - scroll: newest to oldest, 60 px a frame, each frame derived where
//   needed, laid out and painted; the worst frame as a counter. Bar: mean
//   within 8 ms;
// - derive: the rows of the whole history. Bar: within 5 ms;
// - prepend: a page of 50 older messages arriving;
// - memory after the scroll: rss_mb and hwm_mb. Bar: within 120 MB.

#include "bench_main.h"
#include "feed_history.h"

#include "app/ui/chat/feed/feed_rows.h"
#include "support/proc_status.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace tazu;
using namespace tazu::bench;

double statusMb(const char *key) {
    return static_cast<double>(tazu::test::statusKb(key)) / 1024.0;
}

void BM_Scroll(benchmark::State &state) {
    World world;
    QScrollBar *bar = world.feed->verticalScrollBar();
    double worst = 0;
    qint64 frames = 0;
    int passes = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        if (bar->value() == 0) {
            state.PauseTiming();
            bar->setValue(bar->maximum());
            ++passes;
            state.ResumeTiming();
        }
        bar->setValue(bar->value() - kStep);
        world.paint();
        worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
        ++frames;
    }
    state.counters["worst_ms"] = worst;
    state.counters["frames"] = double(frames);
    state.counters["rows_kept"] = double(world.feed->rowStates());
    state.counters["rss_mb"] = statusMb("VmRSS:");
    state.counters["hwm_mb"] = statusMb("VmHWM:");
    state.counters["passes"] = passes;
    state.counters["extent_px"] = world.feed->anchored().maxExtent();
}
// One pass from the newest message to the oldest (about 1.46 million px) and a little more.
BENCHMARK(BM_Scroll)->Unit(benchmark::kMillisecond)->Iterations(sized(25000, 1));

void BM_Derive(benchmark::State &state) {
    World world;
    FeedInput input;
    input.messages = world.thread->messages;
    input.chat = world.offline.client.chats().byId(kChat);
    UsersModel &users = world.offline.client.users();
    input.cached = [&users](qint64 id) { return users.cached(id); };
    for (auto _ : state) {
        benchmark::DoNotOptimize(deriveRows(input));
    }
}
BENCHMARK(BM_Derive)->Unit(benchmark::kMillisecond);

void BM_PrependPage(benchmark::State &state) {
    World world;
    qint64 nextId = World::kFirstId - 1;
    qint64 time = world.thread->messages.first()->createdAt;
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QList<ChatThread::Message> page;
        for (int k = 0; k < kPage; ++k) {
            time -= 150'000;
            page.prepend(messageOf(world.random, nextId--, time, i++, world.thumb));
        }
        world.thread->messages = page + world.thread->messages;
        state.ResumeTiming();
        emit world.offline.client.chats().changed();
        world.feed->flush();
        world.paint();
    }
}
BENCHMARK(BM_PrependPage)->Unit(benchmark::kMillisecond)->Iterations(sized(40, 1));

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_SCALE_FACTOR", "1");
    return tazu::bench::runOffscreenBenchmarks<QApplication>(argc, argv);
}
