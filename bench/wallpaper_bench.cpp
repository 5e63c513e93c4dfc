// Wallpaper painting at 1280 × 800 under the offscreen platform:
// - one frame of a moving four-colour gradient (bar: at most 8 ms);
// - a repaint of a picture wallpaper whose blurred picture is cached;
// - the first blur of a 2048 × 1152 picture at blur 1 (sigma 28);
// - one software render of a 1280 × 720 video frame by libmpv.

#include "support/run_sync.h"
#include "support/test_media.h"

#include "app/look/wallpaper_store.h"
#include "app/media/mpv_loader.h"
#include "app/media/video_output.h"
#include "app/ui/widgets/blur.h"
#include "app/ui/widgets/wallpaper/file_wallpaper.h"
#include "app/ui/widgets/wallpaper/moving_gradient.h"
#include "app/ui/widgets/wallpaper/wallpaper_view.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>
#include <clocale>
#include "bench_main.h"

namespace {

using namespace tazu;

constexpr QSize kWindow(1280, 800);

// One QImage is reused for each pass, so allocating the 1280 × 800 target stays outside the timed
// loop.
void MovingGradientFrame(benchmark::State &state) {
    MovingGradient gradient({0xFF2E3A59, 0xFF5E4B8B, 0xFF2F7D8C, 0xFF8C5A7A});
    gradient.resize(kWindow);
    QImage screen(kWindow, QImage::Format_ARGB32_Premultiplied);
    double phase = 0;
    for (auto _ : state) {
        // Steps the phase by 0.001 so that no frame repeats the one before it. The first frame
        // gets 0.001; once the phase has reached 1, the next frame starts again at 0.001. Rounding
        // in the sum can carry the last value of a round slightly past 1.
        phase = phase >= 1 ? 0.001 : phase + 0.001;
        gradient.setPhase(phase);
        gradient.render(&screen);
        benchmark::DoNotOptimize(screen.constBits());
    }
}
BENCHMARK(MovingGradientFrame)->Unit(benchmark::kMillisecond);

void CachedBlurredPictureRepaint(benchmark::State &state) {
    QTemporaryDir home;
    // Must come before the save below, since it only affects paths looked up afterwards.
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    tazu::test::patternImage(2048, 1152).save(&buffer, "PNG");
    MpvLoader loader;
    Wallpaper w;
    w.file = tazu::test::runSync(WallpaperStore::save(png, QStringLiteral("image/png")));
    w.mime = QStringLiteral("image/png");
    w.blur = 0.5;
    WallpaperView view(loader, w, false);
    view.resize(kWindow);
    view.show();
    auto *file = qobject_cast<FileWallpaper *>(view.content());
    // Loading finishes through the event loop, which nothing else runs here; without pumping it by
    // hand the wait would not end.
    while (!file->isLoaded()) {
        QCoreApplication::processEvents();
    }
    QImage screen(kWindow, QImage::Format_ARGB32_Premultiplied);
    // This untimed render fills the blur cache, so the loop measures repaints only.
    view.render(&screen);
    for (auto _ : state) {
        view.render(&screen);
        benchmark::DoNotOptimize(screen.constBits());
    }
}
BENCHMARK(CachedBlurredPictureRepaint)->Unit(benchmark::kMillisecond);

void FirstBlurAtBlurOne(benchmark::State &state) {
    // Converted ahead of the loop to keep the format change out of the timing.
    const QImage picture = tazu::test::patternImage(2048, 1152).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Calls the blur directly, not through the widget and its cached picture, so each pass
        // pays for the blur.
        const QImage result = blurred(picture, FileWallpaper::kBlurScale);
        benchmark::DoNotOptimize(result.constBits());
    }
}
BENCHMARK(FirstBlurAtBlurOne)->Unit(benchmark::kMillisecond);

void VideoFrameRender(benchmark::State &state) {
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("clip.mp4"));
    tazu::test::makeClip(clip, tazu::test::ClipSpec{.size = QSize(1280, 720), .seconds = 1});
    MpvLoader loader;
    const MpvApi &mpv = loader.api();
    // libmpv refuses to create a handle unless LC_NUMERIC is "C", and QApplication has already
    // taken the locale from the environment.
    std::setlocale(LC_NUMERIC, "C");
    mpv_handle *handle = mpv.create();
    // Set before initialize, because "config" has no effect later. Pausing holds playback on one
    // frame, so the loop times rendering rather than playback.
    for (const auto &[name, value] : {std::pair{"config", "no"}, {"terminal", "no"}, {"ao", "null"}, {"hwdec", "no"},
                                      {"pause", "yes"}}) {
        mpv.setOptionString(handle, name, value);
    }
    (void)VideoOutput::prepare(handle);
    mpv.initialize(handle);
    // Atomic because mpv may call back from a thread of its own; declared outside the block so
    // that it outlives the output whose callback writes it.
    std::atomic<bool> woken = false;
    {
        // The block ends the output's life before terminateDestroy: libmpv wants its render
        // context freed while the core still exists.
        VideoOutput output(handle, [&woken] { woken = true; });
        const QByteArray path = QFile::encodeName(clip);
        const char *load[] = {"loadfile", path.constData(), nullptr};
        mpv.command(handle, load);
        // loadfile returns before the file is open, so wait for both a wake-up and a known video
        // size. The 0.01 s timeout lets the condition be checked again even when no event comes.
        while (!woken || output.videoSize().isEmpty()) {
            mpv.waitEvent(handle, 0.01);
        }
        for (auto _ : state) {
            const QImage frame = output.render(QSize(1280, 720));
            benchmark::DoNotOptimize(frame.constBits());
        }
    }
    mpv.terminateDestroy(handle);
}
BENCHMARK(VideoFrameRender)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    // Widgets need a full QApplication, not just a QCoreApplication.
    return tazu::bench::runOffscreenBenchmarks<QApplication>(argc, argv);
}
