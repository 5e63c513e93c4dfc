#include "app/sound/tone_player.h"

#include "app/sound/call_tones.h"
#include "app/media/mpv_loader.h"
#include "app/media/player/player_world.h"
#include "support/run_sync.h"
#include "support/stderr_capture.h"

#include <QTest>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

constexpr int kWaitMs = 10000;
const QByteArray kPrefix = QByteArrayLiteral("гудок: ");

int reports(StderrCapture &capture) {
    return static_cast<int>(capture.text().count(kPrefix));
}

// libmpv into its null output: what the player does with its players and
// threads, and how it fails. The tones themselves are heard in the
// PulseAudio tests.
class TonePlayerTest : public ::testing::Test {
protected:
    MpvLoader loader;
    std::unique_ptr<TonePlayer> player = createTonePlayer(loader, QStringLiteral("null"));

    void SetUp() override { TAZU_NEED_LIBMPV(loader); }
};

TEST_F(TonePlayerTest, StopReleasesTheThreadsOfWhatPlayed) {
    StderrCapture capture;
    const int before = settledThreadCount();
    player->play(CallTones::ringback(), 0.7, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return threadCount() > before; }, kWaitMs));
    QTest::qWait(300);
    // Playing again without a stop replaces the player rather than adding one.
    player->play(CallTones::busy(), 0.7);
    QTest::qWait(300);
    runSync(player->stop());
    EXPECT_TRUE(threadsBackTo(before));
    EXPECT_EQ(reports(capture), 0) << capture.text().toStdString();
}

TEST_F(TonePlayerTest, BytesLibmpvCannotDecodeArePrintedOnce) {
    StderrCapture capture;
    player->play(QByteArray(4096, '\x5a'), 1.0, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports(capture) > 0; }, kWaitMs));
    QTest::qWait(300);
    EXPECT_EQ(reports(capture), 1) << capture.text().toStdString();
    runSync(player->stop());
}

TEST_F(TonePlayerTest, StopWithNothingPlayingCompletesAtOnce) {
    auto stopping = player->stop();
    EXPECT_TRUE(stopping.isReady());
    runSync(std::move(stopping));
}

// An unloadable libmpv: the player goes quiet and says why, once per play.
TEST(TonePlayer, WithoutLibmpvPlayPrintsOneLineAndStopCompletesAtOnce) {
    MpvLoader missing({QStringLiteral("/nonexistent/libmpv-for-tone-tests.so")});
    const std::unique_ptr<TonePlayer> player = createTonePlayer(missing);
    StderrCapture capture;
    const int before = threadCount();
    player->play(CallTones::ringback(), 0.7, true);
    const QByteArray said = capture.text();
    EXPECT_EQ(said.count(kPrefix), 1) << said.toStdString();
    EXPECT_TRUE(said.startsWith(kPrefix)) << said.toStdString();
    auto stopping = player->stop();
    EXPECT_TRUE(stopping.isReady());
    runSync(std::move(stopping));
    QTest::qWait(100);
    EXPECT_EQ(reports(capture), 1);
    EXPECT_LE(threadCount(), before);
}

} // namespace
} // namespace tazu::test
