/*
 * Tests renegotiation over a call that already carries an open data channel. Both sides first make
 * offers at once, and the one that yields rolls its own back, takes the other's and answers it; a
 * second test lets the sides take turns at offering. Descriptions pass as JSON between the two
 * connections, and a text exchanged each way at the end shows that the channel outlived the new
 * negotiation.
 */
#include "rtc_test_util.h"

#include "support/run_sync.h"
#include "util/error.h"

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

TEST(RtcGlare, OneSideRollsBackAndAnswersTheOther) {
    FilePair files;
    runSync(files.pair.negotiate(files.pair.a));
    ASSERT_TRUE(files.open());
    // Roles for this round only: side b, which answered the first negotiation, is now the caller.
    RtcPeerConnection &caller = *files.pair.b.pc;
    RtcPeerConnection &callee = *files.pair.a.pc;

    // Both renegotiate at once.
    const RtcSessionDescription callerOffer = runSync(caller.createOffer(RtcOfferOptions{}));
    runSync(caller.setLocalDescription(callerOffer));
    const RtcSessionDescription calleeOffer = runSync(callee.createOffer(RtcOfferOptions{true}));
    runSync(callee.setLocalDescription(calleeOffer));
    EXPECT_EQ(caller.signalingState(), RtcSignalingState::haveLocalOffer);
    EXPECT_EQ(callee.signalingState(), RtcSignalingState::haveLocalOffer);

    // A peer's offer cannot land on a pending one of our own.
    EXPECT_THROW(runSync(callee.setRemoteDescription(descriptionOf(descriptionJson(callerOffer)))), StateError);

    // The callee rolls its offer back and answers the caller's.
    runSync(callee.setLocalDescription(RtcSessionDescription{QStringLiteral("rollback"), QString()}));
    // With its own offer gone the callee can take the caller's, which was refused a moment ago.
    EXPECT_EQ(callee.signalingState(), RtcSignalingState::stable);
    runSync(files.pair.setRemote(files.pair.a, descriptionJson(callerOffer)));
    EXPECT_EQ(callee.signalingState(), RtcSignalingState::haveRemoteOffer);
    const RtcSessionDescription answer = runSync(callee.createAnswer());
    runSync(callee.setLocalDescription(answer));
    runSync(files.pair.setRemote(files.pair.b, descriptionJson(answer)));

    EXPECT_EQ(caller.signalingState(), RtcSignalingState::stable);
    EXPECT_EQ(callee.signalingState(), RtcSignalingState::stable);
    // Nothing left to roll back: the dropped offer is gone for good.
    EXPECT_THROW(runSync(callee.setLocalDescription(RtcSessionDescription{QStringLiteral("rollback"), QString()})),
                 StateError);
    EXPECT_TRUE(files.talks());
    EXPECT_EQ(caller.connectionState(), RtcConnectionState::connected);
    EXPECT_EQ(callee.connectionState(), RtcConnectionState::connected);
}

TEST(RtcGlare, AStagedOfferIsAppliedWhenItsAnswerComes) {
    FilePair files;
    runSync(files.pair.negotiate(files.pair.a));
    ASSERT_TRUE(files.open());
    // Side b offers this time, so each side has both offered and answered.
    runSync(files.pair.negotiate(files.pair.b));
    EXPECT_EQ(files.pair.a.pc->signalingState(), RtcSignalingState::stable);
    EXPECT_EQ(files.pair.b.pc->signalingState(), RtcSignalingState::stable);
    EXPECT_TRUE(files.talks());
}

} // namespace
} // namespace tazu::test
