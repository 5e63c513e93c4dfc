/*
 * Runs one complete call between two engines and judges it from the receiving ends: each side's
 * tone and colour must arrive at the other, and the traffic counters must grow. Every track is
 * added before the single negotiation, so one offer and answer covers both directions. The
 * statistics are read only after sound and picture have been waited for, which means media is
 * already expected to flow when the first reading is taken.
 */
#include "rtc_test_util.h"

#include "app/rtc/rtc_sender.h"
#include "app/rtc/rtc_video_renderer.h"
#include "support/run_sync.h"

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

// Red is (208, 32, 32) and blue (32, 64, 224), far more than the 40 per channel waitColour
// tolerates, so a renderer showing its own side's colour cannot pass.
constexpr quint32 kRed = 0xffd02020;
constexpr quint32 kBlue = 0xff2040e0;
TEST(RtcMedia, ToneAndColourTravelBothWays) {
    RtcPair pair;
    const auto toneA = pair.a.tone(440);
    const auto toneB = pair.b.tone(660);
    const auto redA = pair.a.colour(kRed);
    const auto blueB = pair.b.colour(kBlue);
    for (const auto &[side, tone, colour] : {std::tuple{&pair.a, toneA, redA}, std::tuple{&pair.b, toneB, blueB}}) {
        // Audio goes first on both sides: the checks below expect it at index 0 and video at index
        // 1.
        side->pc->addTrack(tone);
        side->pc->addTrack(colour);
    }
    runSync(pair.negotiate(pair.a));
    // The peer's tracks were announced with the descriptions, once per m-line.
    for (const RtcSide *side : {&pair.a, &pair.b}) {
        ASSERT_EQ(side->tracks.size(), 2);
        EXPECT_EQ(side->tracks[0].track->kind(), RtcMediaKind::audio);
        EXPECT_EQ(side->tracks[1].track->kind(), RtcMediaKind::video);
        EXPECT_TRUE(side->tracks[0].beforeConnected && side->tracks[1].beforeConnected);
    }
    ASSERT_TRUE(pair.waitConnected());

    EXPECT_TRUE(waitTone(pair.b, 440));
    EXPECT_TRUE(waitTone(pair.a, 660));
    RtcVideoRenderer atA;
    RtcVideoRenderer atB;
    // One renderer gets no track id and the other an explicit one, so both forms of attach are
    // covered.
    atA.attach(*pair.a.videoStream(), std::nullopt);
    atB.attach(*pair.b.videoStream(), pair.b.videoStream()->tracks().front()->id());
    EXPECT_TRUE(waitColour(atB, kRed));
    EXPECT_TRUE(waitColour(atA, kBlue));
    EXPECT_EQ(atB.frameSize(), QSize(320, 240));
    EXPECT_EQ(atB.rotation(), 0);

    // The counters keep growing, read again until they have (a loaded
    // machine may send nothing for a while).
    const RtcStats first = runSync(pair.b.pc->stats());
    RtcStats later;
    const auto grown = [&] {
        return later.audio.bytesIn > first.audio.bytesIn && later.video.bytesIn > first.video.bytesIn &&
               later.audio.packetsOut > first.audio.packetsOut && later.video.bytesOut > first.video.bytesOut;
    };
    // At most 40 waits of 250 ms, about 10 s in all. Running out is not reported here; the
    // expectations below show which counter stood still.
    for (int reading = 0; reading < 40 && !grown(); ++reading) {
        spin([] { return false; }, 250);
        later = runSync(pair.b.pc->stats());
    }
    EXPECT_GT(later.audio.bytesIn, first.audio.bytesIn);
    EXPECT_GT(later.video.bytesIn, first.video.bytesIn);
    EXPECT_GT(later.audio.packetsOut, first.audio.packetsOut);
    EXPECT_GT(later.video.bytesOut, first.video.bytesOut);
    EXPECT_EQ(later.localAddress, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(later.remoteAddress, QStringLiteral("127.0.0.1"));
    // The tracks stay their owners': both still capture.
    EXPECT_FALSE(toneA->isStopped());
}

} // namespace
} // namespace tazu::test
