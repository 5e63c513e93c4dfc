// A public picture over a stand-in server: a video that may not play is its
// placeholder; a playing one moves without keeping the screen awake and
// takes its threads along when it goes; a still comes at the asked width.

#include "ui/home/home_world.h"

#include "app/media/media_service.h"
#include "app/media/player/player_world.h"
#include "app/ui/kit/animation.h"
#include "app/ui/widgets/pictures/public_picture.h"
#include "fixtures/fake_screensaver/fake_screensaver.h"
#include "fixtures/private_bus/private_bus.h"
#include "support/run_sync.h"
#include "support/test_media.h"

#include <QImage>
#include <QTemporaryDir>

namespace tazu::test {
namespace {

// Each case runs in a process of its own (ctest): its bus is the first the
// process connects to.
class PublicPicture : public HomeWorld {
protected:
    // Members are built in the order they are declared and destroyed in reverse, so the bus is up
    // before the screen saver is built and outlives it. Keep this order.
    PrivateBus bus;
    FakeScreenSaver saver;
    MpvLoader mpv;

    // Blocks until the upload is over and returns the id that the tests hand to PublicPicture.
    QString upload(TazuClient &client, const QByteArray &bytes) { return runSync(client.media().uploadPublic(bytes)); }

    // makeClip() writes to a path, so the bytes are read back from the file. The open is checked
    // with EXPECT because ASSERT cannot be used in a function that returns a value.
    static QByteArray clip(const QTemporaryDir &dir) {
        const QString path = dir.filePath(QStringLiteral("clip.mp4"));
        makeClip(path, ClipSpec{.size = QSize(128, 96), .seconds = 1.0});
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
};

TEST_F(PublicPicture, AVideoThatMayNotPlayIsItsPlaceholder) {
    TAZU_NEED_LIBMPV(mpv);
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    QTemporaryDir dir;
    const QString id = upload(alice, clip(dir));
    QWidget host;
    auto *placeholder = new QWidget;
    // The full name is needed: inside this test the bare name PublicPicture means the fixture.
    auto *picture = new ::tazu::PublicPicture(alice.media(), mpv, id, false, placeholder, 64, &host);
    picture->resize(64, 64);
    host.show();
    // There is no event to wait for when nothing should happen, so a fixed time gives a load or a
    // playback started by mistake the chance to show.
    spinFor(800);
    EXPECT_FALSE(picture->loaded());
    EXPECT_FALSE(picture->moving());
    EXPECT_TRUE(placeholder->isVisible());
}

TEST_F(PublicPicture, APlayingVideoMovesWithoutKeepingTheScreenAwakeAndLeavesNoThreads) {
    TAZU_NEED_LIBMPV(mpv);
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    QTemporaryDir dir;
    const QString id = upload(alice, clip(dir));
    QWidget host;
    host.resize(128, 96);
    host.show();
    spinFor(200);
    // Taken after the upload and with the host already shown, so their threads belong to the
    // baseline and only those of the picture come on top.
    const int before = threadCount();
    auto *picture = new ::tazu::PublicPicture(alice.media(), mpv, id, true, new QWidget, 128, &host);
    picture->resize(128, 96);
    picture->show();
    ASSERT_TRUE(spinUntil([&] { return picture->loaded() && picture->moving(); }));
    const QImage first = host.grab().toImage();
    bool differs = false;
    // Stops at the first grab that differs from the first one, after at most 20 × 100 ms = 2 s.
    for (int i = 0; i < 20 && !differs; ++i) {
        spinFor(100);
        differs = host.grab().toImage() != first;
    }
    EXPECT_TRUE(differs) << "the frames move";
    EXPECT_TRUE(saver.calls().isEmpty()) << saver.calls().join(QLatin1Char(',')).toStdString();
    // Deleted by hand because the host would do it only at the end of the test, after the threads
    // are counted.
    delete picture;
    EXPECT_TRUE(spinUntil([&] { return threadCount() <= before; }, 10000)) << threadCount() << " > " << before;
}

TEST_F(PublicPicture, APictureComesAtTheAskedWidth) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    const struct {
        const char *what;
        QByteArray bytes;
        bool moves;
    } cases[] = {
        {"a still", encodePicture(patternImage(400, 200), "png"), false},
        {"a GIF", makeGif(QSize(400, 200)), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString id = upload(alice, c.bytes);
        QWidget host;
        auto *picture = new ::tazu::PublicPicture(alice.media(), mpv, id, true, new QWidget, 64, &host);
        picture->resize(64, 64);
        host.show();
        ASSERT_TRUE(spinUntil([&] { return picture->loaded(); }));
        // The height follows the shape of the source: 400 × 200 at width 64 gives 64 × 200 / 400 =
        // 32.
        EXPECT_EQ(picture->decodedSize(), QSize(64, 32));
        EXPECT_EQ(picture->moving(), c.moves);
    }
}

TEST_F(PublicPicture, UnderReducedMotionAGifStandsStill) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    const QString id = upload(alice, makeGif(QSize(48, 48)));
    QWidget host;
    auto *picture = new ::tazu::PublicPicture(alice.media(), mpv, id, true, new QWidget, 48, &host);
    picture->resize(48, 48);
    host.show();
    ASSERT_TRUE(spinUntil([&] { return picture->loaded() && picture->moving(); }));
    Animation::setReducedMotion(true);
    // Checked with no event loop in between, so the picture has to react within setReducedMotion()
    // itself.
    EXPECT_FALSE(picture->moving());
    EXPECT_TRUE(picture->loaded()) << "its frame stays";
    // The setting is static and outlives the picture, so this line also puts it back.
    Animation::setReducedMotion(false);
    EXPECT_TRUE(picture->moving());
}

} // namespace
} // namespace tazu::test
