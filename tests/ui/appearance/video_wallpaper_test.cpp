/*
 * Checks a video used as wallpaper: playback through libmpv, the gradient shown in its place when
 * playback fails, and the release of the player with its view. Tests build a wallpaper around a
 * generated clip, show it at a fixed size and find the video widget among the view's children.
 * Pixels are compared with a gradient of the wallpaper's colours, threads are counted to see
 * players come and go, and stderr is captured to read the failure message. Tests that need real
 * playback check for libmpv first.
 */
#include "wallpaper_world.h"

#include "app/media/player/player_world.h"
#include "ui/support/screen_checks.h"

#include "app/media/media_player.h"
#include "app/ui/widgets/wallpaper/video_wallpaper.h"

#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

namespace tazu::test {
namespace {

constexpr QSize kArea(320, 180);
constexpr int kWaitMs = 20000;

// What the code under test prints on stderr while the object lives.
class CapturedStderr final {
public:
    // Points the stderr descriptor at a temporary file and keeps a duplicate of the old one for
    // restoring. The flush comes first so that text buffered earlier still goes to the old target.
    CapturedStderr() {
        _file.open();
        std::fflush(stderr);
        _saved = dup(STDERR_FILENO);
        dup2(_file.handle(), STDERR_FILENO);
    }
    ~CapturedStderr() { restore(); }
    // Ends the capture before reading, so buffered text reaches the file and later output goes to
    // the real stderr again.
    QString text() {
        restore();
        _file.seek(0);
        return QString::fromUtf8(_file.readAll());
    }

private:
    void restore() {
        // Resetting _saved to -1 makes a second call do nothing, as when the destructor runs after
        // text().
        if (_saved >= 0) {
            std::fflush(stderr);
            dup2(_saved, STDERR_FILENO);
            close(_saved);
            _saved = -1;
        }
    }
    QTemporaryFile _file;
    int _saved = -1;
};

class VideoWallpaperTest : public WallpaperWorld {
protected:
    QTemporaryDir dir;

    Wallpaper videoWallpaper() {
        Wallpaper w = pictureWallpaper(makeTestClip(dir), QStringLiteral("video/mp4"));
        // These colours make the gradient that stands in when no video can be shown.
        w.colors = {0xFFE04040, 0xFF3050D0};
        return w;
    }
};

TEST_F(VideoWallpaperTest, TheClipPlaysMutedAndLoopsPastItsEnd) {
    TAZU_NEED_LIBMPV(loader);
    auto view = show(videoWallpaper(), kArea);
    auto *video = view->findChild<VideoWallpaper *>();
    ASSERT_TRUE(video);
    ASSERT_TRUE(video->player());
    EXPECT_DOUBLE_EQ(video->player()->volume(), 0);
    EXPECT_TRUE(video->player()->loop());
    ASSERT_TRUE(QTest::qWaitFor([&] { return video->player()->playing(); }, kWaitMs));
    // Past the 2-second clip's end it still moves.
    QTest::qWait(3000);
    EXPECT_TRUE(video->player()->playing());
    const QImage at3 = grab(*view);
    // playing() alone could stay true on a frozen frame, so more than 100 pixels must also change
    // from the picture taken after the clip's end.
    EXPECT_TRUE(QTest::qWaitFor([&] { return differingPixels(at3, grab(*view)) > 100; }, kWaitMs));
    EXPECT_FALSE(video->failed());
}

TEST_F(VideoWallpaperTest, ItsPlayerGoesWithTheView) {
    TAZU_NEED_LIBMPV(loader);
    const Wallpaper w = videoWallpaper();
    {
        // A first player runs and goes before the threads are counted, so threads that outlive it
        // and stay for later use belong to the baseline.
        auto warm = show(w, kArea);
        ASSERT_TRUE(QTest::qWaitFor([&] { return warm->findChild<VideoWallpaper *>()->player()->playing(); }, kWaitMs));
    }
    const int before = settledThreadCount();
    {
        auto view = show(w, kArea);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->findChild<VideoWallpaper *>()->player()->playing(); }, kWaitMs));
        // Proves that a player does add threads; without this, the return to the baseline below
        // would say nothing.
        EXPECT_GT(threadCount(), before);
    }
    EXPECT_TRUE(threadsBackTo(before));
}

TEST_F(VideoWallpaperTest, WithoutLibmpvTheGradientShowsAndOneLineTellsWhy) {
    // A path that cannot be loaded stands for a machine without libmpv, so this test runs whether
    // or not the library is installed.
    MpvLoader unloadable({QStringLiteral("/nonexistent/libmpv.so")});
    const Wallpaper w = videoWallpaper();
    CapturedStderr errors;
    WallpaperView view(unloadable, w, false);
    view.resize(kArea);
    view.show();
    auto *file = qobject_cast<FileWallpaper *>(view.content());
    // Waits for the stored file to load before looking for the video widget inside the content.
    ASSERT_TRUE(QTest::qWaitFor([file] { return file->isLoaded(); }, kWaitMs));
    auto *video = view.findChild<VideoWallpaper *>();
    ASSERT_TRUE(video);
    EXPECT_TRUE(video->failed());
    EXPECT_FALSE(video->player());
    const QString printed = errors.text();
    EXPECT_EQ(printed.count(QLatin1Char('\n')), 1) << printed.toStdString();
    EXPECT_TRUE(printed.startsWith(QStringLiteral("видео-фон: "))) << printed.toStdString();
    // No pixel may differ: the failed video must leave the gradient uncovered.
    const QImage placeholder = gradient(kArea, w.colors);
    EXPECT_EQ(differingPixels(grab(view), placeholder), 0);
}

TEST_F(VideoWallpaperTest, AThumbnailShowsThePlayMarkAndStartsNoPlayer) {
    const Wallpaper w = videoWallpaper();
    const int before = settledThreadCount();
    auto view = show(w, kArea, true);
    EXPECT_FALSE(view->findChild<VideoWallpaper *>());
    EXPECT_EQ(settledThreadCount(), before);
    const QImage placeholder = gradient(kArea, w.colors);
    const QImage shown = grab(*view);
    // The mark sits in the middle, 28 px across, and nowhere else.
    const QRect mark(kArea.width() / 2 - 14, kArea.height() / 2 - 14, 28, 28);
    EXPECT_GT(differingPixels(shown.copy(mark), placeholder.copy(mark)), 20);
    EXPECT_EQ(differingPixels(shown.copy(0, 0, 100, 60), placeholder.copy(0, 0, 100, 60)), 0);
}

TEST_F(VideoWallpaperTest, AnUnplayableVideoShowsTheGradient) {
    // The MIME type says video but the bytes are not one, so the failure comes at playback, or at
    // loading where libmpv is absent.
    Wallpaper w = pictureWallpaper(QByteArray("no video in here"), QStringLiteral("video/mp4"));
    CapturedStderr errors;
    auto view = show(w, kArea);
    auto *video = view->findChild<VideoWallpaper *>();
    ASSERT_TRUE(video);
    EXPECT_TRUE(QTest::qWaitFor([&] { return video->failed(); }, kWaitMs));
    EXPECT_TRUE(errors.text().startsWith(QStringLiteral("видео-фон: ")));
}

TEST_F(VideoWallpaperTest, AFailedPlayerGoesWithTheViewEvenBeforeTheEventLoopTurns) {
    TAZU_NEED_LIBMPV(loader);
    auto view = show(videoWallpaper(), kArea);
    auto *video = view->findChild<VideoWallpaper *>();
    ASSERT_TRUE(video);
    // A QPointer turns null when its object is deleted, which lets the last line see whether the
    // player is gone.
    const QPointer<MediaPlayer> player = video->player();
    ASSERT_TRUE(player);
    CapturedStderr errors;
    // Outside any event: the player's later deletion cannot have run yet.
    emit player->error(QStringLiteral("сбой"));
    ASSERT_TRUE(video->failed());
    // No events run between the error and this line, so a deletion merely queued for the event
    // loop would leave the pointer set.
    view.reset();
    // It reads the loader's functions, which may go right after the view.
    EXPECT_FALSE(player);
}

} // namespace
} // namespace tazu::test
