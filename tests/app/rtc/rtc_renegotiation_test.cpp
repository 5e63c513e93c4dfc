/*
 * Changes calls by offer and answer and checks that media follow. The tests add video to a running
 * audio call, let both sides offer at once and roll one offer back, send from a transceiver that
 * the remote offer created, and hand the receiver an offer it can only partly use. The outcome is
 * judged by the tones, colours or tracks that arrive at the far end.
 */
#include "rtc_test_util.h"

#include "app/rtc/rtc_sender.h"
#include "app/rtc/rtc_video_renderer.h"
#include "support/run_sync.h"
#include "util/error.h"

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

constexpr quint32 kOrange = 0xffe08020;
TEST(RtcRenegotiation, AVideoSenderAddedToALiveAudioCallBringsFrames) {
    RtcPair pair;
    ASSERT_TRUE(startToneCall(pair));
    EXPECT_EQ(pair.a.offersWanted, 0);

    pair.a.pc->addTrack(pair.a.colour(kOrange));
    EXPECT_EQ(pair.a.offersWanted, 1);
    runSync(pair.negotiate(pair.a));
    ASSERT_TRUE(pair.b.videoStream());
    EXPECT_EQ(pair.b.tracks.size(), 2);
    RtcVideoRenderer renderer;
    renderer.attach(*pair.b.videoStream(), std::nullopt);
    EXPECT_TRUE(waitColour(renderer, kOrange));
    EXPECT_TRUE(waitTone(pair.b, 440));
    EXPECT_TRUE(waitTone(pair.a, 660));
}

TEST(RtcRenegotiation, InGlareTheStagedOfferIsDroppedAndMediaKeepFlowing) {
    RtcPair pair;
    ASSERT_TRUE(startToneCall(pair));
    // B plays the caller and A the callee, so the offer that survives is the one carrying B's new
    // video.
    RtcPeerConnection &caller = *pair.b.pc;
    RtcPeerConnection &callee = *pair.a.pc;

    pair.b.pc->addTrack(pair.b.colour(kOrange));
    const RtcSessionDescription callerOffer = runSync(caller.createOffer(RtcOfferOptions{}));
    runSync(caller.setLocalDescription(callerOffer));
    const RtcSessionDescription calleeOffer = runSync(callee.createOffer(RtcOfferOptions{}));
    runSync(callee.setLocalDescription(calleeOffer));

    // Both sides now hold a local offer. The rollback returns the callee to stable, from where it
    // can take the caller's offer, and only then can it create an answer.
    runSync(callee.setLocalDescription(RtcSessionDescription{QStringLiteral("rollback"), QString()}));
    runSync(pair.setRemote(pair.a, descriptionJson(callerOffer)));
    const RtcSessionDescription answer = runSync(callee.createAnswer());
    runSync(callee.setLocalDescription(answer));
    runSync(pair.setRemote(pair.b, descriptionJson(answer)));
    EXPECT_EQ(caller.signalingState(), RtcSignalingState::stable);
    EXPECT_EQ(callee.signalingState(), RtcSignalingState::stable);

    EXPECT_TRUE(waitTone(pair.a, 660));
    EXPECT_TRUE(waitTone(pair.b, 440));
    ASSERT_TRUE(pair.a.videoStream());
    RtcVideoRenderer renderer;
    renderer.attach(*pair.a.videoStream(), std::nullopt);
    EXPECT_TRUE(waitColour(renderer, kOrange));
}

TEST(RtcRenegotiation, AnAdoptedTransceiverSendsBack) {
    RtcPair pair;
    const RtcTransceiver offered = pair.a.pc->addTransceiver(RtcMediaKind::audio);
    EXPECT_EQ(offered.direction, RtcDirection::sendrecv);
    EXPECT_FALSE(offered.mid);
    offered.sender->replaceTrack(pair.a.tone(440));
    runSync(pair.negotiate(pair.a));

    // B never added a transceiver itself; this one came from the offer, hence the same mid on both
    // ends.
    const std::vector<RtcTransceiver> adopted = pair.b.pc->transceivers();
    ASSERT_EQ(adopted.size(), 1U);
    EXPECT_EQ(adopted[0].kind, RtcMediaKind::audio);
    EXPECT_EQ(adopted[0].mid, pair.a.pc->transceivers()[0].mid);
    EXPECT_EQ(adopted[0].direction, RtcDirection::sendrecv);
    // The line is already negotiated as sendrecv, so B can start sending without another offer.
    adopted[0].sender->replaceTrack(pair.b.tone(660));
    EXPECT_TRUE(waitTone(pair.a, 660));
    EXPECT_TRUE(waitTone(pair.b, 440));

    pair.b.pc->setDirection(adopted[0].sender, RtcDirection::recvonly);
    // Read afresh, since the vector above was filled before the direction changed.
    EXPECT_EQ(pair.b.pc->transceivers()[0].direction, RtcDirection::recvonly);
    // The sender belongs to B's connection, so A's has to refuse it.
    EXPECT_THROW(pair.a.pc->setDirection(adopted[0].sender, RtcDirection::inactive), StateError);
}

TEST(RtcRenegotiation, UnknownCodecsAndOtherKindsGetNoTrack) {
    RtcPair pair;
    pair.a.pc->addTrack(pair.a.tone(440));
    pair.a.pc->addTrack(pair.a.colour(kOrange));
    const RtcSessionDescription offer = runSync(pair.a.pc->createOffer(RtcOfferOptions{}));
    runSync(pair.a.pc->setLocalDescription(offer));
    // The video m-line offers H264 only, and a text m-line joins.
    QString sdp = offer.sdp;
    // A keeps its unchanged offer as local description and only B's copy is altered. The payload
    // numbers stay; just the codec name mapped to them changes.
    sdp.replace(QStringLiteral("VP8/90000"), QStringLiteral("H264/90000"));
    sdp += QStringLiteral("m=text 9 UDP/TLS/RTP/SAVPF 98\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:98 t140/1000\r\na=mid:text2\r\n");
    try {
        runSync(pair.setRemote(pair.b, descriptionJson(RtcSessionDescription{offer.type, sdp})));
    } catch (const std::exception &) {
        // The engine may refuse the foreign m-line outright; nothing is announced then either.
    }
    ASSERT_LE(pair.b.tracks.size(), 1);
    for (const HeardTrack &heard : pair.b.tracks) {
        EXPECT_EQ(heard.track->kind(), RtcMediaKind::audio);
    }
}

} // namespace
} // namespace tazu::test
