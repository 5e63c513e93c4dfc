// Profile look painting under the offscreen platform (bar: every single
// paint under 2 ms, so several animated avatars fit in one frame):
// - each of the ten avatar frames at 110 px, its progress moving on;
// - each particle effect at density 1 on a 400 × 220 card.

#include "app/ui/widgets/pictures/avatar_frame_painter.h"
#include "app/ui/widgets/profile/profile_effect_painter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "bench_main.h"

namespace {

using namespace tazu;

// Runs `paint` once per iteration and reports the slowest single paint, which the bar is about.
template <typename Paint>
void timeEach(benchmark::State &state, Paint paint) {
    qint64 slowest = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        paint();
        slowest = std::max(slowest, timer.nsecsElapsed());
    }
    state.counters["slowest_us"] = double(slowest) / 1000;
}

constexpr double kAvatar = 110;
constexpr QSize kCard(400, 220);
// One 60 Hz tick of a 6 s and a 10 s clock.
constexpr double kFrameTick = 1.0 / 360;
constexpr double kEffectTick = 1.0 / 600;

void FramePaint(benchmark::State &state) {
    const AvatarFrame frame = AvatarFrame::all()[state.range(0)];
    const QSizeF canvas = AvatarFramePainter::canvasFor(frame, kAvatar);
    QImage image(canvas.toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
    double progress = 0;
    timeEach(state, [&] {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        AvatarFramePainter(frame, progress, QColor(0x5B, 0x8D, 0xEF), false).paint(painter, canvas);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
        progress = std::fmod(progress + kFrameTick, 1.0);
    });
    state.SetLabel(frame.id().toStdString());
}
BENCHMARK(FramePaint)->DenseRange(0, 9)->Unit(benchmark::kMicrosecond);

void EffectPaint(benchmark::State &state) {
    const ProfileEffect effect = ProfileEffect::all()[state.range(0)];
    QImage image(kCard, QImage::Format_ARGB32_Premultiplied);
    double progress = 0;
    timeEach(state, [&] {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        ProfileEffectPainter(effect, progress, 1).paint(painter, kCard);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
        progress = std::fmod(progress + kEffectTick, 1.0);
    });
    state.SetLabel(effect.id().toStdString());
}
BENCHMARK(EffectPaint)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    return tazu::bench::runOffscreenBenchmarks<QApplication>(argc, argv);
}
