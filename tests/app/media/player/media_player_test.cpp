#include "app/media/player/player_world.h"

#include "app/media/mpv_loader.h"
#include "util/error.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QThread>

#include <sys/inotify.h>
#include <unistd.h>

#include <memory>

namespace tazu::test {
namespace {

constexpr int kWaitMs = 20000;

class MediaPlayerTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    MpvLoader loader;

    void SetUp() override { TAZU_NEED_LIBMPV(loader); }
};

TEST_F(MediaPlayerTest, PlaysBytesFromMemoryToTheEndWithEverySignalOnTheMainThread) {
    const QByteArray clip = makeTestClip(dir);
    MediaPlayer player(loader, testOptions());
    QList<double> positions;
    std::optional<double> duration;
    bool completed = false;
    bool startedPlaying = false;
    int offThread = 0;
    const auto onMain = [&offThread] { offThread += QThread::currentThread() != QCoreApplication::instance()->thread() ? 1 : 0; };
    QObject::connect(&player, &MediaPlayer::positionChanged, [&](double at) {
        onMain();
        positions << at;
    });
    QObject::connect(&player, &MediaPlayer::durationChanged, [&](double seconds) {
        onMain();
        duration = seconds;
    });
    QObject::connect(&player, &MediaPlayer::playingChanged, [&](bool playing) {
        onMain();
        startedPlaying = startedPlaying || playing;
    });
    QObject::connect(&player, &MediaPlayer::completed, [&] {
        onMain();
        completed = true;
    });
    QObject::connect(&player, &MediaPlayer::error, [&](const QString &message) {
        ADD_FAILURE() << message.toStdString();
    });

    player.open(clip);

    ASSERT_TRUE(QTest::qWaitFor([&] { return completed; }, kWaitMs));
    EXPECT_TRUE(startedPlaying);
    EXPECT_FALSE(player.playing());
    ASSERT_TRUE(duration);
    EXPECT_NEAR(*duration, 2.0, 0.1);
    ASSERT_GE(positions.size(), 3);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_GT(positions.last(), 1.5);
    EXPECT_EQ(offThread, 0);
}

TEST_F(MediaPlayerTest, ItsControlsReachLibmpv) {
    const QByteArray clip = makeTestClip(dir);
    MediaPlayer player(loader, testOptions());
    player.open(clip);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.playing(); }, kWaitMs));

    player.pause();
    EXPECT_TRUE(player.paused());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !player.playing(); }, kWaitMs));
    player.seek(1.5);
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(player.position() - 1.5) < 0.1; }, kWaitMs));
    player.setSpeed(1.5);
    EXPECT_DOUBLE_EQ(player.speed(), 1.5);
    player.setVolume(0.5);
    EXPECT_DOUBLE_EQ(player.volume(), 0.5);
    player.setVolume(0);
    EXPECT_DOUBLE_EQ(player.volume(), 0);
    EXPECT_FALSE(player.loop());
    player.setLoop(true);
    EXPECT_TRUE(player.loop());
    player.play();
    EXPECT_FALSE(player.paused());
    EXPECT_TRUE(QTest::qWaitFor([&] { return player.playing(); }, kWaitMs));
}

TEST_F(MediaPlayerTest, APauseAndSeekAskedWhileTheItemOpensStandOnTheSoughtFrame) {
    const QByteArray clip = makeTestClip(dir);
    MediaPlayer player(loader, testOptions());
    player.setFrameSize(QSize(160, 120));
    player.open(clip);
    // In the same turn: the player cannot have seen the item loaded yet.
    EXPECT_TRUE(standAt(player, 1.0));
}

TEST_F(MediaPlayerTest, AMutedPlayerStartsSilent) {
    MediaPlayer player(loader, testOptions(false));
    EXPECT_DOUBLE_EQ(player.volume(), 0);
}

TEST_F(MediaPlayerTest, ALoopingItemStartsAgainInsteadOfCompleting) {
    const QByteArray clip = makeTestClip(dir, 1.0);
    MediaPlayer player(loader, testOptions());
    player.setLoop(true);
    bool completed = false;
    bool wrapped = false;
    double last = 0;
    QObject::connect(&player, &MediaPlayer::completed, [&] { completed = true; });
    QObject::connect(&player, &MediaPlayer::positionChanged, [&](double at) {
        wrapped = wrapped || at + 0.3 < last;
        last = at;
    });
    player.open(clip);
    EXPECT_TRUE(QTest::qWaitFor([&] { return wrapped; }, kWaitMs));
    EXPECT_FALSE(completed);
    EXPECT_TRUE(player.playing());
}

TEST_F(MediaPlayerTest, ANewItemReplacesTheOldOneInTheSamePlayer) {
    const QByteArray clip = makeTestClip(dir);
    MediaPlayer player(loader, testOptions());
    player.open(QByteArray("not a video at all"));
    bool failed = false;
    QObject::connect(&player, &MediaPlayer::error, [&] { failed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed; }, kWaitMs));
    player.open(clip);
    EXPECT_TRUE(QTest::qWaitFor([&] { return player.playing(); }, kWaitMs));
}

TEST_F(MediaPlayerTest, FramesAreDrawnAtTheSizeAsked) {
    const QByteArray clip = makeTestClip(dir);
    MediaPlayer player(loader, testOptions());
    player.setFrameSize(QSize(160, 90));
    int frames = 0;
    QObject::connect(&player, &MediaPlayer::frameChanged, [&] { ++frames; });
    player.open(clip);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames >= 3; }, kWaitMs));
    EXPECT_EQ(player.frame().size(), QSize(160, 90));
    EXPECT_EQ(player.videoSize(), QSize(320, 240));
    // testsrc2 is colourful: the middle of the frame is not black.
    EXPECT_NE(player.frame().pixel(80, 45) & 0xFFFFFF, 0u);
}

TEST_F(MediaPlayerTest, APausedVideoIsDrawnAgainAtANewSize) {
    const QByteArray clip = makeTestClip(dir);
    MediaPlayer player(loader, testOptions());
    player.setFrameSize(QSize(160, 120));
    player.open(clip);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.playing() && !player.frame().isNull(); }, kWaitMs));
    player.pause();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player.playing(); }, kWaitMs));
    // Held: no frame came for a second.
    QSignalSpy drawn(&player, &MediaPlayer::frameChanged);
    for (int i = 0; i < 20 && (i == 0 || !drawn.isEmpty()); ++i) {
        drawn.clear();
        QTest::qWait(1000);
    }
    ASSERT_TRUE(drawn.isEmpty());

    player.setFrameSize(QSize(64, 48));
    EXPECT_TRUE(QTest::qWaitFor([&] { return player.frame().size() == QSize(64, 48); }, kWaitMs));
    EXPECT_NE(player.frame().pixel(32, 24) & 0xFFFFFF, 0u) << "the held picture, not a blank one";
    EXPECT_FALSE(player.playing());
}

// The bodies of playlists that name a real file of the test.
TEST_F(MediaPlayerTest, APlaylistOpensNothingElse) {
    const QString target = dir.filePath(QStringLiteral("target.mp4"));
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(makeTestClip(dir));
    }
    // A listener that notes whether anything asks it for the "remote" copy.
    QTcpServer remote;
    ASSERT_TRUE(remote.listen(QHostAddress::LocalHost));
    const QByteArray url = "http://127.0.0.1:" + QByteArray::number(remote.serverPort()) + "/clip.mp4";
    const QList<QByteArray> bodies{
        "#EXTM3U\n#EXTINF:2,clip\n" + target.toUtf8() + "\n",
        target.toUtf8() + "\n",
        "[playlist]\nFile1=" + target.toUtf8() + "\nNumberOfEntries=1\n",
        "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\n" + target.toUtf8() + "\n#EXT-X-ENDLIST\n",
        "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\n" + url + "\n#EXT-X-ENDLIST\n",
        "#EXTM3U\n" + url + "\n",
    };
    for (const QByteArray &body : bodies) {
        const int watch = inotify_init1(IN_NONBLOCK);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, QFile::encodeName(target).constData(), IN_OPEN | IN_ACCESS), 0);
        MediaPlayer player(loader, testOptions());
        bool failed = false;
        bool completed = false;
        QObject::connect(&player, &MediaPlayer::error, [&] { failed = true; });
        QObject::connect(&player, &MediaPlayer::completed, [&] { completed = true; });
        player.open(body);
        EXPECT_TRUE(QTest::qWaitFor([&] { return failed || completed; }, kWaitMs)) << body.toStdString();
        EXPECT_FALSE(player.playing());
        char events[4096];
        EXPECT_LT(read(watch, events, sizeof events), 1) << "the named file was opened: " << body.toStdString();
        close(watch);
        QCoreApplication::processEvents();
        EXPECT_FALSE(remote.hasPendingConnections()) << "the named address was asked: " << body.toStdString();
    }
}

TEST_F(MediaPlayerTest, AllThreadsEndWithThePlayers) {
    const QByteArray clip = makeTestClip(dir);
    // libmpv's and the codecs' process-wide set-up happens once.
    {
        MediaPlayer warm(loader, testOptions());
    }
    const int before = settledThreadCount();
    {
        auto first = std::make_unique<MediaPlayer>(loader, testOptions());
        auto second = std::make_unique<MediaPlayer>(loader, testOptions(false));
        first->setFrameSize(QSize(64, 48));
        first->open(clip);
        second->open(clip);
        ASSERT_TRUE(QTest::qWaitFor([&] { return first->playing() && second->playing(); }, kWaitMs));
        EXPECT_GT(threadCount(), before);
    }
    EXPECT_TRUE(threadsBackTo(before));
}

TEST(MpvLoaderTest, AnUnloadableLibraryGivesNoPlayerAndTheReason) {
    const QString missing = QStringLiteral("/nonexistent/libmpv.so.2");
    MpvLoader loader({missing});
    try {
        MediaPlayer player(loader, testOptions());
        ADD_FAILURE() << "a player without libmpv";
    } catch (const StateError &error) {
        EXPECT_TRUE(error.message().contains(missing)) << error.message().toStdString();
    }
    // The outcome is kept: asking again fails the same way without another try.
    EXPECT_THROW((void)loader.api(), StateError);
}

TEST(MpvLoaderTest, ALibraryLackingAFunctionIsRefusedByName) {
    MpvLoader loader({QStringLiteral(TAZU_FAKE_MPV_DIR "/libmpv.so")});
    try {
        (void)loader.api();
        ADD_FAILURE() << "the stand-in has no client functions";
    } catch (const StateError &error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("нет mpv_create"))) << error.message().toStdString();
    }
}

TEST(MpvLoaderTest, TheEnvironmentPathComesFirst) {
    qputenv("LIBMPV_LIBRARY_PATH", "/opt/mpv/libmpv.so");
    const QStringList candidates = MpvLoader::defaultCandidates();
    qunsetenv("LIBMPV_LIBRARY_PATH");
    EXPECT_EQ(candidates, (QStringList{QStringLiteral("/opt/mpv/libmpv.so"), QStringLiteral("libmpv.so"),
                                       QStringLiteral("libmpv.so.2"), QStringLiteral("libmpv.so.1")}));
    EXPECT_EQ(MpvLoader::defaultCandidates(),
              (QStringList{QStringLiteral("libmpv.so"), QStringLiteral("libmpv.so.2"), QStringLiteral("libmpv.so.1")}));
}

} // namespace
} // namespace tazu::test
