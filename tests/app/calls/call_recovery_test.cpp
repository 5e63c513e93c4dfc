/*
 * Drives the recovery side of a video call between two phones joined by a bus that can drop, hold
 * and replay signalling frames. Most tests connect first, then push one side through the probe (a
 * recovery, a renegotiation or a reported connection state) and read the outcome from the session
 * and from the frames each side sent. Timings are shared by the fixture and shortened or stretched
 * per test, before the call is set up, so that only the limit under test can run out. One table
 * needs no bus and checks the rule for showing the peer's video on a bare session.
 */
#include "app/calls/support/call_bus_test.h"
#include "app/calls/support/call_manager_probe.h"
#include "app/data/qstring_print.h"
#include "app/rtc/rtc_peer_connection.h"
#include "app/rtc/rtc_sender.h"
#include "util/detached.h"

#include <QElapsedTimer>

namespace tazu::test {
namespace {

// Given only to the wait for an ended call, which has to sit through the recovery attempts before
// the call gives up.
constexpr int kRecoveryWaitMs = 30000;

// A video call between Alice and Bob on the bus, up to active on both sides.
class CallRecoveryTest : public CallBusTest {
protected:
    // Null until connect() or the test itself sets them, so nothing below may be used on a side
    // before that.
    Phone *alice = nullptr;
    Phone *bob = nullptr;

    void SetUp() override {
        // A reoffer that adds no track waits this out before its answer.
        timings.remoteTracksMs = 300;
        CallBusTest::SetUp();
    }

    void connect() { connectCall(alice, bob); }

    // Counts frames as they are sent, whether or not they arrive: those the bus holds back or
    // drops are included, and the glare and dropped-answer tests depend on that.
    [[nodiscard]] int count(const Phone &p, const QString &kind) const { return int(sentBy(p).count(kind)); }

    // The limits expected while the camera is sent: 4 Mbit/s at up to 30 frames a second, at full
    // size.
    static RtcEncoding cameraLimits() {
        return RtcEncoding{true, 4'000'000, 30.0, 1.0, QStringLiteral("low")};
    }
    // The limits expected for a shared screen: half the frame rate of the camera, still at full
    // size, since text has to stay readable.
    static RtcEncoding screenLimits() {
        return RtcEncoding{true, 3'000'000, 15.0, 1.0, QStringLiteral("low")};
    }

    // Audio and video are added up, so growth shows that something arrives but not which of the
    // two.
    static qint64 bytesIn(Phone &p) {
        const RtcStats stats = runSync(p.session()->pc->stats());
        return stats.audio.bytesIn + stats.video.bytesIn;
    }

    // Both layers are asked: ICE must have finished its checks and the connection as a whole must
    // be up.
    static bool settled(const Phone &p) {
        return p.session()->pc->iceConnectionState() == RtcIceConnectionState::completed &&
               p.session()->pc->connectionState() == RtcConnectionState::connected;
    }

    // Media flows both ways from now on.
    void expectFlowBothWays() {
        // Each side is judged by what it receives, so the two passes together cover both
        // directions.
        for (Phone *p : {alice, bob}) {
            // The counters only tell of the past; media counts as flowing once the total rises
            // above this reading.
            const qint64 before = bytesIn(*p);
            EXPECT_TRUE(waitFor([&] { return bytesIn(*p) > before; })) << p->client->userId;
        }
    }
};

TEST_F(CallRecoveryTest, AcceptingWaitsForTheOfferedTracksThenShowsThePeerWithTheCameraLimits) {
    // The wait ends on the tracks, not on its limit.
    timings.remoteTracksMs = 60000;
    QElapsedTimer clock;
    clock.start();
    connect();
    // Half of the 60 s limit: a call that sat the limit out could not pass.
    EXPECT_LT(clock.elapsed(), 30000);
    EXPECT_EQ(bob->session()->remoteTracks, 2);
    EXPECT_TRUE(waitFor([&] { return alice->session()->remoteTracks == 2; }));
    EXPECT_TRUE(bob->session()->remoteVideoTrack);
    EXPECT_TRUE(waitFor([&] { return !bob->calls->remoteRenderer().frame().isNull(); }));
    EXPECT_TRUE(waitFor([&] { return !alice->calls->remoteRenderer().frame().isNull(); }));
    for (Phone *p : {alice, bob}) {
        EXPECT_EQ(p->client->iceRequests, 1);
        const RtcSendParameters parameters = p->session()->videoSender->parameters();
        EXPECT_EQ(parameters.encodings, QList<RtcEncoding>{cameraLimits()});
        EXPECT_EQ(parameters.degradation, RtcDegradation::maintainFramerate);
    }
}

TEST_F(CallRecoveryTest, LimitsGoOnEveryEncodingOfTheVideoSender) {
    connect();
    const std::shared_ptr<RtcSender> sender = alice->session()->videoSender;
    // The flag picks the screen limits, which keep the resolution when bandwidth is short; false
    // picks the camera ones, which keep the frame rate.
    CallManagerProbe::tuneVideo(*alice->calls, true);
    EXPECT_EQ(sender->parameters().encodings, QList<RtcEncoding>{screenLimits()});
    EXPECT_EQ(sender->parameters().degradation, RtcDegradation::maintainResolution);

    RtcSendParameters two;
    // The second encoding differs from the camera limits in each field, to show which ones tuning
    // replaces. Bitrate 1, frame rate 2 and scale 4 become 4000000, 30 and 1, while the inactive
    // flag and the high priority stay.
    two.encodings = {RtcEncoding{}, RtcEncoding{.active = false, .maxBitrate = 1, .maxFramerate = 2.0,
                                                .scaleResolutionDownBy = 4.0, .priority = QStringLiteral("high")}};
    sender->setParameters(two);
    CallManagerProbe::tuneVideo(*alice->calls, false);
    RtcEncoding inactive = cameraLimits();
    inactive.active = false;
    inactive.priority = QStringLiteral("high");
    EXPECT_EQ(sender->parameters().encodings, (QList<RtcEncoding>{cameraLimits(), inactive}));
}

TEST(CallRemoteVideoTest, ShowsThePeersVideoByTheRuleAsATable) {
    // The expected column follows one rule: a shared screen is shown, otherwise the reported
    // camera state decides, and if none was reported, whether the call began as a video call. A
    // voice call with no report therefore shows nothing, but shows video once the camera is
    // reported on.
    const struct {
        const char *name;
        bool video;
        std::optional<bool> peerCam;
        bool peerScreen;
        bool shown;
    } cases[] = {
        {"video call, camera on", true, true, false, true},
        {"video call, camera off", true, false, false, false},
        {"video call, camera unreported", true, std::nullopt, false, true},
        {"voice call, camera unreported", false, std::nullopt, false, false},
        {"voice call, camera on", false, true, false, true},
        {"camera off, sharing the screen", false, false, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CallSession session(1, QStringLiteral("c"), false, UserPublic{}, c.video, nullptr);
        session.peerCam = c.peerCam;
        session.peerScreen = c.peerScreen;
        CallManagerProbe::updateRemoteVideo(session);
        // Without a track there is nothing to show, whatever the rule says, so each row is checked
        // before and after the track appears.
        EXPECT_FALSE(session.showRemoteVideo) << "no track yet";
        session.remoteVideoTrack = true;
        CallManagerProbe::updateRemoteVideo(session);
        EXPECT_EQ(session.showRemoteVideo, c.shown);
    }
}

TEST_F(CallRecoveryTest, NoRecoveryWhileRingingOnTheCalleeWhileRenegotiatingOrAfterTwoRestarts) {
    alice = &phone(kAlice, 11);
    bob = &phone(kBob, 21);
    start(*alice, true);
    ASSERT_TRUE(waitFor([&] { return phaseIs(*bob, CallPhase::incoming); }));
    // Bob has not accepted yet, so there is no link to restore and the attempt must leave no
    // trace.
    runSync(CallManagerProbe::recover(*alice->calls));
    EXPECT_EQ(alice->session()->restarts, 0) << "outgoing";
    runSync(bob->calls->accept());
    ASSERT_TRUE(waitFor([&] { return phaseIs(*alice, CallPhase::active) && phaseIs(*bob, CallPhase::active); }));

    // Only the caller restarts the link; otherwise both ends could send restart offers at the same
    // time.
    runSync(CallManagerProbe::recover(*bob->calls));
    EXPECT_EQ(bob->session()->restarts, 0) << "callee";
    // An unfinished completer stands for a renegotiation in progress. It is reset afterwards so
    // that the next attempt is stopped by the restart count alone.
    alice->session()->renegotiation = Completer<>();
    runSync(CallManagerProbe::recover(*alice->calls));
    EXPECT_EQ(alice->session()->restarts, 0) << "renegotiating";
    alice->session()->renegotiation.reset();
    // Two is the most a call may use, so the counter must stay there and not reach 3.
    alice->session()->restarts = 2;
    runSync(CallManagerProbe::recover(*alice->calls));
    EXPECT_EQ(alice->session()->restarts, 2) << "two restarts";
    // Covers all the attempts above at once: none of them sent an offer.
    EXPECT_EQ(count(*alice, QStringLiteral("reoffer")), 0);
    EXPECT_FALSE(alice->session()->notice);
}

TEST_F(CallRecoveryTest, ARestartReoffersAndTakesARepeatedCandidateAgain) {
    connect();
    // A candidate Alice sent before the restart, as Bob saw it.
    const BusFrame *before = lastSent(*alice, QStringLiteral("ice"));
    ASSERT_NE(before, nullptr);
    // Copied, since the same frame is delivered twice below and further frames are sent in
    // between.
    const BusFrame old = *before;
    const qsizetype seen = bob->session()->seenRemoteIce.size();
    bus.deliver(old);
    // Nothing signals that a frame was ignored, so the test gives it a moment to take effect.
    QTest::qWait(50);
    EXPECT_EQ(bob->session()->seenRemoteIce.size(), seen) << "a duplicate";

    // The notice is only passing, so it is caught from the change signal while the recovery runs.
    bool notified = false;
    QObject::connect(alice->calls.get(), &CallManager::changed, [&] {
        notified = notified || alice->session()->notice == QStringLiteral("Связь восстанавливается…");
    });
    runSync(CallManagerProbe::recover(*alice->calls));
    EXPECT_TRUE(notified);
    EXPECT_EQ(alice->session()->restarts, 1);
    EXPECT_FALSE(alice->session()->recovering);
    EXPECT_FALSE(alice->session()->renegotiation) << "the reanswer completed it";
    const BusFrame *reoffer = lastSent(*alice, QStringLiteral("reoffer"));
    ASSERT_NE(reoffer, nullptr);
    EXPECT_EQ(reoffer->json()["iceRestart"], true);
    ASSERT_NE(lastSent(*bob, QStringLiteral("reanswer")), nullptr);

    // Read anew, because the restart makes Bob forget the candidates he had seen. The frame that
    // was a duplicate before now counts as new and raises the size by exactly one.
    const qsizetype afterRestart = bob->session()->seenRemoteIce.size();
    bus.deliver(old);
    EXPECT_TRUE(waitFor([&] { return bob->session()->seenRemoteIce.size() == afterRestart + 1; }));
    // Connected is reported again: the notice goes.
    CallManagerProbe::connection(*alice->calls, RtcConnectionState::connected);
    EXPECT_FALSE(alice->session()->notice);
    expectFlowBothWays();
}

TEST_F(CallRecoveryTest, TheConnectingWatchRecoversAfterItsDelayWithIceDropped) {
    // The watch fires at 500 ms, far ahead of the 20 s limit on connecting, so the offer is seen
    // while the call is still alive.
    timings.connectingRecoveryMs = 500;
    timings.connectingMs = 20000;
    // Only candidates are lost; offers and answers still pass, so the call is accepted but finds
    // no path.
    bus.drop = [](const BusFrame &frame) { return frame.kind() == QStringLiteral("ice"); };
    alice = &phone(kAlice, 11);
    bob = &phone(kBob, 21);
    start(*alice, true);
    ASSERT_TRUE(waitFor([&] { return phaseIs(*bob, CallPhase::incoming); }));
    runSync(bob->calls->accept());
    ASSERT_TRUE(waitFor([&] { return lastSent(*alice, QStringLiteral("reoffer")) != nullptr; }));
    EXPECT_EQ(lastSent(*alice, QStringLiteral("reoffer"))->json()["iceRestart"], true);
    EXPECT_EQ(alice->session()->restarts, 1);
    EXPECT_EQ(count(*bob, QStringLiteral("reoffer")), 0);
}

TEST_F(CallRecoveryTest, ConnectionStatesEndTheCallAsATable) {
    const struct {
        const char *name;
        RtcConnectionState state;
        QString aliceText;
    } cases[] = {
        {"disconnected", RtcConnectionState::disconnected, QStringLiteral("Связь потеряна")},
        {"failed", RtcConnectionState::failed, QStringLiteral("Не удалось соединиться")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts with new phones and an empty record. A reoffer left from the first row
        // would satisfy the wait in the second at once, and the record count would not start from
        // zero.
        phones.clear();
        bus.sent.clear();
        // The recovery has to begin before the call is given up: for a disconnected link the offer
        // goes out after 300 ms and the loss is final after 2500 ms.
        timings.lostMs = 2500;
        timings.dropRecoveryMs = 300;
        connect();
        // The link reporting up later would mark the call active and cancel the limits.
        ASSERT_TRUE(waitFor([&] { return settled(*alice); }));
        CallManagerProbe::connection(*alice->calls, c.state);
        // Both rows start a recovery: at once or after the short delay.
        EXPECT_TRUE(waitFor([&] { return lastSent(*alice, QStringLiteral("reoffer")) != nullptr; }, 2000));
        ASSERT_TRUE(waitFor([&] { return phaseIs(*alice, CallPhase::ended); }, kRecoveryWaitMs));
        EXPECT_EQ(alice->session()->endMessage, c.aliceText);
        // Bob sees the ordinary ending in both rows; the reason is shown only on Alice's side.
        EXPECT_TRUE(waitFor([&] { return endedWith(*bob, QStringLiteral("Звонок завершён")); }));
        ASSERT_TRUE(waitFor([&] { return alice->client->records.size() == 1; }));
        EXPECT_EQ(alice->client->records[0].status, QStringLiteral("ended"));
    }
}

TEST_F(CallRecoveryTest, ConnectedAgainCancelsTheDropLimits) {
    // The loss limit is the one under test. Putting the recovery off for a minute keeps a restart
    // from changing the state meanwhile.
    timings.lostMs = 500;
    timings.dropRecoveryMs = 60000;
    connect();
    ASSERT_TRUE(waitFor([&] { return settled(*alice); }));
    CallManagerProbe::connection(*alice->calls, RtcConnectionState::disconnected);
    CallManagerProbe::connection(*alice->calls, RtcConnectionState::connected);
    // Twice the limit: a timer left running fires well before this wait ends.
    QTest::qWait(2 * timings.lostMs);
    EXPECT_TRUE(phaseIs(*alice, CallPhase::active));
}

TEST_F(CallRecoveryTest, GlareTheCallersOfferWinsAndTheCalleeOffersAgainAfterAnswering) {
    connect();
    // Drops the frames of the call setup, so the counts below start with the two crossing offers.
    bus.sent.clear();
    // Both reoffers cross: each leaves before the other arrives.
    bus.holding = true;
    // Detached, because each renegotiation waits for an answer that cannot come while the bus is
    // holding; running them in turn would let the first reach its limit before the second began.
    startDetached(CallManagerProbe::renegotiate(*alice->calls), QStringLiteral("test"));
    startDetached(CallManagerProbe::renegotiate(*bob->calls), QStringLiteral("test"));
    ASSERT_TRUE(waitFor([&] {
        return count(*alice, QStringLiteral("reoffer")) == 1 && count(*bob, QStringLiteral("reoffer")) == 1;
    }));
    bus.holding = false;
    bus.releaseAll();
    // Bob answers Alice's offer, then offers again; Alice answers that one.
    ASSERT_TRUE(waitFor([&] { return count(*bob, QStringLiteral("reoffer")) == 2; }));
    ASSERT_TRUE(waitFor([&] { return count(*alice, QStringLiteral("reanswer")) == 1; }));
    // The final tally is one offer and one answer from Alice against two offers and one answer
    // from Bob, whose first offer gave way to hers.
    EXPECT_EQ(count(*alice, QStringLiteral("reoffer")), 1);
    EXPECT_EQ(count(*bob, QStringLiteral("reanswer")), 1);
    const QStringList bobs = sentBy(*bob);
    // Bob's frames run reoffer, reanswer, reoffer, so his answer must stand before his last offer.
    EXPECT_LT(bobs.indexOf(QStringLiteral("reanswer")), bobs.lastIndexOf(QStringLiteral("reoffer")));
    for (Phone *p : {alice, bob}) {
        EXPECT_TRUE(waitFor([&] { return !p->session()->renegotiation; })) << p->client->userId;
        EXPECT_EQ(p->session()->pc->signalingState(), RtcSignalingState::stable);
        // The mark for an offer still owed must be gone on both sides, or a later answer would set
        // off another round.
        EXPECT_FALSE(p->session()->reofferAfterAnswer);
    }
    expectFlowBothWays();
}

TEST_F(CallRecoveryTest, ADroppedReanswerEndsTheWaitAtItsLimitAndTheNextOneStarts) {
    // Room for an answer from a peer busy with its camera and microphone.
    timings.renegotiationMs = 3000;
    // A reoffer that adds no track waits for one before answering: briefly
    // here, as the steps stretch on a busy machine.
    timings.remoteTracksMs = 60;
    connect();
    // Alice's offer still reaches Bob and he answers it; only his answer is lost, so she is left
    // waiting.
    bus.drop = [](const BusFrame &frame) { return frame.kind() == QStringLiteral("reanswer"); };
    QElapsedTimer clock;
    clock.start();
    runSync(CallManagerProbe::renegotiate(*alice->calls));
    // The limit's timer is a coarse one, which may fire up to 5 % early.
    EXPECT_GE(clock.elapsed(), 2850);
    EXPECT_FALSE(alice->session()->renegotiation);
    // Must be lifted before the second attempt, which has to finish through its answer and not
    // through the limit.
    bus.drop = nullptr;
    runSync(CallManagerProbe::renegotiate(*alice->calls));
    EXPECT_EQ(count(*alice, QStringLiteral("reoffer")), 2);
    // Both of Bob's answers count, the dropped one included. The stable state below shows that the
    // second was applied.
    EXPECT_EQ(count(*bob, QStringLiteral("reanswer")), 2);
    EXPECT_EQ(alice->session()->pc->signalingState(), RtcSignalingState::stable);
}

TEST_F(CallRecoveryTest, RenegotiationSignalsWithoutATextSdpAreIgnored) {
    connect();
    const QString call = alice->session()->callId;
    // Each kind is sent once with a number and once with text that is no description. The call id
    // and the sender are those of the live call, so the sdp is the only thing wrong with them.
    for (const char *kind : {"reoffer", "reanswer"}) {
        Json data = Json::object();
        data["sdp"] = 5;
        inject(*bob, kAlice, 11, signalOf(QString::fromLatin1(kind), call, data, *bob));
        Json garbage = Json::object();
        garbage["sdp"] = "not a description";
        inject(*bob, kAlice, 11, signalOf(QString::fromLatin1(kind), call, garbage, *bob));
    }
    // There is no event to wait for when a signal is ignored, so time is left for an unwanted
    // answer to appear.
    QTest::qWait(300);
    EXPECT_EQ(count(*bob, QStringLiteral("reanswer")), 0);
    EXPECT_TRUE(phaseIs(*bob, CallPhase::active));
    // The bad signals must not have disturbed the link either, which the phase alone would not
    // show.
    expectFlowBothWays();
}

} // namespace
} // namespace tazu::test
