/*
 * Checks that a connection reports itself disconnected when its peer's media stops arriving, and
 * connected again once it returns. A tone call is started, side a is silenced by dropping its RTP
 * or by closing it, and side b's states are watched. Deadlines add up the silence limit, one poll
 * and a load margin. The last test is the opposite case, where a link with only a data channel
 * must stay connected.
 */
#include "rtc_test_util.h"

#include "support/run_sync.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

// Slack for a loaded machine on top of the silence limit and one poll.
constexpr int kLoadMarginMs = 2500;

// Needs a call already carrying sound, and the timings the pair was created with. With a 3000 ms
// limit and a 1000 ms poll, the disconnect is accepted between 2000 and 6500 ms after the drop
// begins.
void checkDropAndRelease(RtcPair &pair, const RtcTimings &timings) {
    const int limit = timings.silenceMs + timings.statsPollMs + kLoadMarginMs;
    RtcPeerConnection &b = *pair.b.pc;
    // Built here, after the call is up, because it probes the pads present at that moment.
    RtpDrop drop(*pair.a.pc);
    QElapsedTimer silent;
    drop.setDropping(true);
    silent.start();
    ASSERT_TRUE(spin([&] { return b.connectionState() == RtcConnectionState::disconnected; }, limit));
    // Not before the silence limit, less the poll that noticed it late.
    EXPECT_GE(silent.elapsed(), timings.silenceMs - timings.statsPollMs);
    EXPECT_EQ(b.iceConnectionState(), RtcIceConnectionState::disconnected);

    drop.setDropping(false);
    EXPECT_TRUE(spin([&] { return b.connectionState() == RtcConnectionState::connected; }, limit));
    // Only rules out the disconnected state, leaving open which working ICE state is reported.
    EXPECT_NE(b.iceConnectionState(), RtcIceConnectionState::disconnected);
    // The side whose sending stopped still heard its peer all along.
    EXPECT_EQ(pair.a.pc->connectionState(), RtcConnectionState::connected);
}

TEST(RtcWatchdog, SilenceReadsAsDisconnectedAndSoundAsConnectedAgain) {
    RtcPair pair;
    ASSERT_TRUE(startToneCall(pair));
    checkDropAndRelease(pair, loopbackOptions().timings);
}

TEST(RtcWatchdog, ListensOnceASecondForThreeSecondsOfSilence) {
    // Default timings, pinned by the next two checks and then used for a real call instead of the
    // loopback ones.
    const RtcTimings timings;
    EXPECT_EQ(timings.statsPollMs, 1000);
    EXPECT_EQ(timings.silenceMs, 3000);
    RtcEngineOptions options = loopbackOptions();
    options.timings = timings;
    RtcPair pair(Json::array(), options);
    ASSERT_TRUE(startToneCall(pair));
    checkDropAndRelease(pair, timings);
}

TEST(RtcWatchdog, APeerWhosePipelineStoppedIsReportedDisconnected) {
    RtcPair pair;
    ASSERT_TRUE(startToneCall(pair));
    // Recording each change catches a disconnected state even if another replaces it before the
    // next check.
    QList<RtcConnectionState> states;
    QObject::connect(pair.b.pc.get(), &RtcPeerConnection::connectionStateChanged, pair.b.pc.get(),
                     [&states](RtcConnectionState state) { states.append(state); });
    pair.a.pc->close();
    const RtcTimings timings = loopbackOptions().timings;
    EXPECT_TRUE(spin([&] { return states.contains(RtcConnectionState::disconnected); },
                     timings.silenceMs + timings.statsPollMs + kLoadMarginMs));
}

TEST(RtcWatchdog, ADataOnlyLinkIsLeftToItsOwner) {
    FilePair files;
    runSync(files.pair.negotiate(files.pair.a));
    ASSERT_TRUE(files.open());
    // The condition never holds, so this just runs the event loop for twice the silence limit; the
    // false result is expected.
    spin([] { return false; }, loopbackOptions().timings.silenceMs * 2);
    EXPECT_EQ(files.pair.b.pc->connectionState(), RtcConnectionState::connected);
    EXPECT_TRUE(files.talks());
}

} // namespace
} // namespace tazu::test
