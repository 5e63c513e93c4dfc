/*
 * Changes what a sender carries during a call and checks at the receiver that the media change
 * without a new offer. A track is replaced, removed, disabled or stopped, and B then gets another
 * tone, silence or black. Each test first waits for the real tone, so that a later silence can be
 * told from a call that never started.
 */
#include "rtc_test_util.h"

#include "app/rtc/rtc_sender.h"
#include "app/rtc/rtc_video_renderer.h"
#include "support/run_sync.h"
#include "util/error.h"

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

constexpr quint32 kGreen = 0xff20c040;
constexpr int kBlackest = 40;

// Black means that no channel of the frame's mean colour exceeds 40. kGreen is 32, 192, 64, so its
// green channel alone rules it out. An invalid mean is skipped, because an invalid QColor reads as
// 0, 0, 0 and would pass for black.
bool turnsBlack(const RtcVideoRenderer &renderer) {
    return spin([&] {
        const QColor mean = meanColour(renderer.frame());
        return mean.isValid() && std::max({mean.red(), mean.green(), mean.blue()}) <= kBlackest;
    });
}

// A sends a tone and a colour to B, which only listens.
struct OneWay {
    RtcPair pair;
    std::shared_ptr<RtcMediaTrack> tone = pair.a.tone(440);
    std::shared_ptr<RtcMediaTrack> colour = pair.a.colour(kGreen);
    std::shared_ptr<RtcSender> audio = pair.a.pc->addTrack(tone);
    std::shared_ptr<RtcSender> video = pair.a.pc->addTrack(colour);
    RtcVideoRenderer renderer;

    // The initialisers below have added both tracks by now, so one negotiation covers sound and
    // picture, and B's stream is there for the renderer.
    OneWay() {
        runSync(pair.negotiate(pair.a));
        renderer.attach(*pair.b.videoStream(), std::nullopt);
    }

    bool green() { return waitColour(renderer, kGreen); }
    bool black() { return turnsBlack(renderer); }
};

TEST(RtcSwitching, ReplacingTheTrackChangesTheToneWithoutRenegotiating) {
    OneWay call;
    ASSERT_TRUE(waitTone(call.pair.b, 440));
    const auto higher = call.pair.a.tone(660);
    call.audio->replaceTrack(higher);
    EXPECT_TRUE(waitTone(call.pair.b, 660));
    EXPECT_EQ(call.pair.a.pc->signalingState(), RtcSignalingState::stable);
    EXPECT_EQ(call.pair.a.offersWanted, 0);
    EXPECT_EQ(call.audio->track(), higher);
    // A track of the other kind is refused.
    EXPECT_THROW(call.audio->replaceTrack(call.colour), StateError);
}

TEST(RtcSwitching, NoTrackOrADisabledOneSendsFillerAndReEnablingResumes) {
    OneWay call;
    ASSERT_TRUE(waitTone(call.pair.b, 440));
    ASSERT_TRUE(call.green());

    call.audio->replaceTrack(nullptr);
    call.video->replaceTrack(nullptr);
    EXPECT_TRUE(waitSilence(call.pair.b));
    EXPECT_TRUE(call.black());

    // The same track objects go back in, which shows that taking them off the sender did not stop
    // them.
    call.audio->replaceTrack(call.tone);
    call.video->replaceTrack(call.colour);
    EXPECT_TRUE(waitTone(call.pair.b, 440));
    EXPECT_TRUE(call.green());

    call.tone->setEnabled(false);
    call.colour->setEnabled(false);
    EXPECT_TRUE(waitSilence(call.pair.b));
    EXPECT_TRUE(call.black());

    call.tone->setEnabled(true);
    call.colour->setEnabled(true);
    EXPECT_TRUE(waitTone(call.pair.b, 440));
    EXPECT_TRUE(call.green());
    EXPECT_EQ(call.pair.a.offersWanted, 0);
}

TEST(RtcSwitching, AStoppedTrackGivesFiller) {
    OneWay call;
    ASSERT_TRUE(waitTone(call.pair.b, 440));
    ASSERT_TRUE(call.green());
    call.tone->stop();
    call.colour->stop();
    EXPECT_TRUE(call.tone->isStopped());
    EXPECT_TRUE(waitSilence(call.pair.b));
    EXPECT_TRUE(call.black());
    // The link stays alive on filler.
    spin([] { return false; }, 1500);
    EXPECT_EQ(call.pair.b.pc->connectionState(), RtcConnectionState::connected);
}

TEST(RtcSwitching, AVideoSenderSendsNothingBeforeItsFirstTrackAndBlackAfterIt) {
    RtcPair pair;
    pair.a.pc->addTrack(pair.a.tone(440));
    // A transceiver without a track still gets its video line negotiated, so the track set later
    // needs no offer.
    const std::shared_ptr<RtcSender> video = pair.a.pc->addTransceiver(RtcMediaKind::video).sender;
    runSync(pair.negotiate(pair.a));
    ASSERT_TRUE(waitTone(pair.b, 440));
    // A voice call: the video line stays negotiated, and not one frame of filler is encoded.
    spin([] { return false; }, 1000);
    const RtcStats sent = runSync(pair.a.pc->stats());
    // The audio bytes prove that the statistics are live, which gives the zeros for video their
    // meaning.
    EXPECT_GT(sent.audio.bytesOut, 0);
    EXPECT_EQ(sent.video.bytesOut, 0);
    EXPECT_EQ(runSync(pair.b.pc->stats()).video.bytesIn, 0);

    RtcVideoRenderer renderer;
    renderer.attach(*pair.b.videoStream(), std::nullopt);
    video->replaceTrack(pair.a.colour(kGreen));
    EXPECT_TRUE(waitColour(renderer, kGreen));
    // Once a picture was seen, its end is covered with black.
    video->replaceTrack(nullptr);
    EXPECT_TRUE(turnsBlack(renderer));
    EXPECT_EQ(pair.a.offersWanted, 0);
}

} // namespace
} // namespace tazu::test
