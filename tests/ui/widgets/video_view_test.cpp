#include "app/media/player/player_world.h"
#include "fixtures/fake_screensaver/fake_screensaver.h"
#include "fixtures/private_bus/private_bus.h"
#include "ui/support/screen_checks.h"

#include "app/media/mpv_loader.h"
#include "app/ui/kit/icon_button.h"
#include "app/ui/kit/slider.h"
#include "app/ui/widgets/video_view.h"
#include "app/ui/widgets/wallpaper/video_wallpaper.h"

#include <QTest>

#include <memory>

namespace tazu::test {
namespace {

constexpr int kWaitMs = 20000;
constexpr QSize kArea(320, 240);

class VideoViewTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    MpvLoader loader;
    QByteArray clip = makeTestClip(dir);

    void SetUp() override { TAZU_NEED_LIBMPV(loader); }

    static QImage grab(QWidget &widget) { return widget.grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // A playing player in a shown view. A looping one never reaches the end
    // of the clip, where the player lets the item go and a seek has nothing
    // to move in.
    struct Shown {
        std::unique_ptr<MediaPlayer> player;
        std::unique_ptr<VideoView> view;
    };
    Shown play(const VideoView::Look &look = {}, bool loop = false) {
        Shown shown{std::make_unique<MediaPlayer>(loader, testOptions()), nullptr};
        shown.view = std::make_unique<VideoView>(*shown.player, look);
        shown.view->resize(kArea);
        shown.view->show();
        shown.player->setLoop(loop);
        shown.player->open(clip);
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown.player->playing() && !shown.player->frame().isNull(); }, kWaitMs));
        return shown;
    }

    static IconButton *button(QWidget &view, const char *tip) {
        for (IconButton *b : view.findChildren<IconButton *>()) {
            if (b->toolTip() == QString::fromUtf8(tip)) {
                return b;
            }
        }
        ADD_FAILURE() << "no button " << tip;
        return nullptr;
    }
};

TEST_F(VideoViewTest, TheVideoMovesOnScreen) {
    Shown shown = play();
    const QImage first = grab(*shown.view);
    QTest::qWait(500);
    EXPECT_GT(differingPixels(first, grab(*shown.view)), 100);
}

TEST_F(VideoViewTest, AFittedVideoSitsByItsAlignmentOnBlackOrNothing) {
    // 4:3 in a wide area: bars left and right.
    // The player reports the video's size anew while it takes a new frame
    // size, so the placement is awaited rather than read once.
    Shown left = play({.fit = VideoView::Fit::contain, .alignment = {-1, 0}});
    left.view->resize(480, 240);
    EXPECT_TRUE(QTest::qWaitFor([&] { return left.view->frameRect() == QRectF(0, 0, 320, 240); }, kWaitMs))
        << left.view->frameRect().width() << "x" << left.view->frameRect().height();
    QTest::qWait(200);
    EXPECT_EQ(grab(*left.view).pixel(470, 120), qRgb(0, 0, 0));
    Shown cover = play({.fit = VideoView::Fit::cover, .alignment = {0, 1}});
    cover.view->resize(480, 240);
    EXPECT_TRUE(QTest::qWaitFor([&] { return cover.view->frameRect() == QRectF(0, -120, 480, 360); }, kWaitMs))
        << cover.view->frameRect().y() << " " << cover.view->frameRect().height();
}

// The energy of the steps between neighbouring pixels: sharp edges have
// much of it, soft ones little.
qint64 detail(const QImage &image) {
    qint64 sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 1; x < image.width(); ++x) {
            const int step = qGreen(image.pixel(x, y)) - qGreen(image.pixel(x - 1, y));
            sum += step * step;
        }
    }
    return sum;
}

TEST_F(VideoViewTest, ABlurredViewSoftensItsFramesDrawnSmall) {
    // Both loop: on a loaded machine the second view can take longer to
    // start than the first one's clip lasts.
    Shown sharp = play({}, true);
    Shown soft = play({.blur = 8}, true);
    ASSERT_TRUE(standAt(*sharp.player, 1.0));
    ASSERT_TRUE(standAt(*soft.player, 1.0));
    QTest::qWait(200);
    EXPECT_EQ(soft.player->frame().size(), QSize(80, 60));
    EXPECT_LT(detail(grab(*soft.view)) * 3, detail(grab(*sharp.view)));
}

TEST_F(VideoViewTest, ItsControlsDriveThePlayer) {
    Shown shown = play({.controls = true});
    QTest::mouseClick(button(*shown.view, "Пауза"), Qt::LeftButton);
    EXPECT_TRUE(shown.player->paused());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.player->playing(); }, kWaitMs));
    EXPECT_TRUE(button(*shown.view, "Воспроизвести")->isVisible());
    QTest::mouseClick(button(*shown.view, "Воспроизвести"), Qt::LeftButton);
    EXPECT_FALSE(shown.player->paused());

    QTest::mouseClick(button(*shown.view, "Без звука"), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(shown.player->volume(), 0);
    QTest::mouseClick(button(*shown.view, "Со звуком"), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(shown.player->volume(), 1);

    const QList<Slider *> sliders = shown.view->findChildren<Slider *>();
    ASSERT_EQ(sliders.size(), 2);
    Slider *seek = sliders[0];
    Slider *volume = sliders[1];
    volume->setFocus();
    QTest::keyClick(volume, Qt::Key_Home);
    EXPECT_DOUBLE_EQ(shown.player->volume(), 0);
    QTest::keyClick(volume, Qt::Key_PageUp);
    EXPECT_NEAR(shown.player->volume(), 0.1, 1e-9);

    QTest::mouseClick(button(*shown.view, "Пауза"), Qt::LeftButton);
    seek->setFocus();
    QTest::keyClick(seek, Qt::Key_End);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown.player->position() > 1.8; }, kWaitMs));

    QTest::mouseClick(button(*shown.view, "Во весь экран"), Qt::LeftButton);
    EXPECT_TRUE(shown.view->window()->windowState() & Qt::WindowFullScreen);
}

// Each case runs in a process of its own (ctest): its bus is the first the
// process connects to.
class VideoViewAwakeTest : public VideoViewTest {
protected:
    PrivateBus bus;
    FakeScreenSaver saver;

};

TEST_F(VideoViewAwakeTest, TwoPlayingViewsInhibitOnceUntilTheLastStops) {
    Shown first = play();
    Shown second = play();
    ASSERT_TRUE(saver.sees({QStringLiteral("Inhibit 1")}));
    first.player->pause();
    QTest::qWait(300);
    EXPECT_EQ(saver.calls(), QStringList{QStringLiteral("Inhibit 1")});
    second.player->pause();
    EXPECT_TRUE(saver.sees({QStringLiteral("Inhibit 1"), QStringLiteral("UnInhibit 1")}));
}

TEST_F(VideoViewAwakeTest, DestroyingThePlayingViewReleases) {
    Shown shown = play();
    ASSERT_TRUE(saver.sees({QStringLiteral("Inhibit 1")}));
    shown.view.reset();
    EXPECT_TRUE(saver.sees({QStringLiteral("Inhibit 1"), QStringLiteral("UnInhibit 1")}));
}

TEST_F(VideoViewAwakeTest, AViewMadeWithoutItAndAVideoWallpaperSendNothing) {
    Shown quiet = play({.keepAwake = false});
    VideoWallpaper wallpaper(loader, clip, {0xFF000000}, {});
    wallpaper.resize(kArea);
    wallpaper.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return wallpaper.player() && wallpaper.player()->playing(); }, kWaitMs));
    QTest::qWait(500);
    EXPECT_TRUE(saver.calls().isEmpty()) << saver.calls().join(QLatin1Char(' ')).toStdString();
}

} // namespace
} // namespace tazu::test
