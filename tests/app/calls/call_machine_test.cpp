/*
 * Plays calls between phones that share one test bus and checks their phases, end texts, tones,
 * signals and records. A test makes its phones, starts a call and waits for each side to reach a
 * phase. The bus keeps what was sent and can lose, refuse or hold back frames, while inject()
 * hands a phone a signal that no phone sent, from whatever user and device the test names. A
 * changed time limit has to be in place before the phones are made. The last two tests need no
 * bus: they check the media state's JSON and the default time limits.
 */
#include "app/sound/call_tones.h"
#include "app/calls/remote_call_media.h"
#include "app/calls/support/call_bus_test.h"
#include "app/data/qstring_print.h"
#include "app/rtc/rtc_media_track.h"
#include "protocol/api_error.h"
#include "support/run_sync.h"
#include "support/stderr_capture.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

// Shrunk time limits; the end screens far apart so that their order shows.
CallTimings shortTimings() {
    // Limits not set here keep their defaults. The three end screens of 150, 1200 and 3000 ms let
    // TheEndScreenLastsByTextAndTone tell from the measured time which one was used.
    CallTimings timings;
    timings.ringMs = 4000;
    timings.connectingMs = 10000;
    timings.endScreenMs = 150;
    timings.endScreenToneMs = 1200;
    timings.endScreenLongMs = 3000;
    return timings;
}

// Puts the short limits in place before the base fixture sets itself up. A test may still change
// single limits as long as it does so before it calls phone().
class CallMachineTest : public CallBusTest {
protected:
    void SetUp() override {
        timings = shortTimings();
        CallBusTest::SetUp();
    }
};

// The full path of an answered call: ringing on two devices, the answer, both sides active, the
// hang-up and the record. The signals are checked for their addressing too, since that decides
// which devices ring and which stop.
TEST_F(CallMachineTest, TwoDevicesRingTheFirstAnswerWinsAndTheCallerWritesTheRecord) {
    Phone &alice = phone(kAlice, 11);
    Phone &bob1 = phone(kBob, 21);
    Phone &bob2 = phone(kBob, 22);
    // Holds Alice's clock still, so that the time the test itself takes cannot push the duration
    // checked at the end over the next second.
    alice.clock->monotonicHeldAt = 0;
    start(alice);
    ASSERT_TRUE(waitFor([&] { return phaseIs(bob1, CallPhase::incoming) && phaseIs(bob2, CallPhase::incoming); }));
    ASSERT_TRUE(waitFor([&] { return alice.session()->peerRinging; }));
    EXPECT_TRUE(lastToneIs(alice, CallTones::ringback(), true));
    ASSERT_TRUE(waitFor([&] { return !bob1.tones->plays().isEmpty(); }));
    EXPECT_TRUE(bob1.tones->plays().last().loop);
    EXPECT_DOUBLE_EQ(bob1.tones->plays().last().volume, 0.7);
    const BusFrame *offer = lastSent(alice, QStringLiteral("offer"));
    ASSERT_NE(offer, nullptr);
    EXPECT_EQ(offer->hint, QStringLiteral("call"));
    // Without a device the offer is for the whole account, which is why both of Bob's phones ring.
    EXPECT_FALSE(offer->toDevice);
    EXPECT_FALSE(offer->json().contains("noMic")) << "the microphone opened";
    EXPECT_EQ(offer->json().value("mic", false), true);

    runSync(bob1.calls->accept());
    ASSERT_TRUE(waitFor([&] { return endedWith(bob2, QStringLiteral("Ответ на другом устройстве")); }));
    ASSERT_TRUE(waitFor([&] { return phaseIs(alice, CallPhase::active) && phaseIs(bob1, CallPhase::active); }));
    // Each side notes the device at the other end: 21 is the phone that answered, 11 the one that
    // called.
    EXPECT_EQ(alice.session()->answerDevice, 21);
    EXPECT_EQ(bob1.session()->answerDevice, 11);
    EXPECT_FALSE(alice.tones->playing()) << "the ringback stops on the answer";
    // This one is addressed to Bob's own account. It makes his second device stop ringing, as the
    // answer itself goes to Alice's device alone.
    const BusFrame *handled = lastSent(bob1, QStringLiteral("handled"));
    ASSERT_NE(handled, nullptr);
    EXPECT_EQ(handled->hint, QStringLiteral("end"));
    EXPECT_EQ(handled->toUser, kBob);
    const BusFrame *answer = lastSent(bob1, QStringLiteral("answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->toDevice, 11);
    EXPECT_FALSE(answer->hint);

    // Once the description is set, a candidate the adapter refuses is printed.
    StderrCapture capture;
    // One line index lies far beyond the call's media lines and the other is negative. Each must
    // give one printed line, two in all, and leave the call active.
    for (const int index : {99, -1}) {
        Json c = Json::object();
        c["candidate"] = "candidate:9 1 udp 1 127.0.0.1 9999 typ host";
        c["sdpMLineIndex"] = index;
        Json data = Json::object();
        data["c"] = c;
        inject(alice, kBob, 21, signalOf(QStringLiteral("ice"), alice.session()->callId, data, alice));
    }
    ASSERT_TRUE(waitFor([&] { return capture.text().count("ICE: ") == 2; })) << capture.text().toStdString();
    EXPECT_EQ(alice.phase(), CallPhase::active);

    // 59.9 seconds of talk must be recorded as 59: the duration counts whole seconds and is not
    // rounded up to 60.
    alice.clock->monotonicShift += 59900;
    runSync(alice.calls->hangup());
    EXPECT_EQ(alice.session()->endMessage, QStringLiteral("Звонок завершён"));
    // Checked straight after runSync() without waiting, because a finished hang-up promises that
    // the peer connection is already gone.
    EXPECT_FALSE(alice.session()->pc) << "reset and hang-up complete once the media closed";
    ASSERT_TRUE(waitFor([&] { return endedWith(bob1, QStringLiteral("Звонок завершён")); }));
    EXPECT_TRUE(lastToneIs(bob1, CallTones::busy(), false));
    const BusFrame *hangup = lastSent(alice, QStringLiteral("hangup"));
    ASSERT_NE(hangup, nullptr);
    EXPECT_EQ(hangup->hint, QStringLiteral("end"));
    EXPECT_FALSE(hangup->toDevice) << "a hang-up goes to every device";
    // The record is waited for separately, as the hang-up may complete before it is written.
    ASSERT_TRUE(waitFor([&] { return alice.client->records.size() == 1; }));
    EXPECT_EQ(alice.client->records[0].status, QStringLiteral("ended"));
    EXPECT_EQ(alice.client->records[0].duration, 59);
    EXPECT_FALSE(alice.client->records[0].video);
    EXPECT_TRUE(bob1.client->records.isEmpty()) << "only the caller writes";
    ASSERT_TRUE(waitFor([&] { return !alice.calls->session() && !bob1.calls->session(); }));
}

// Sends each reject reason to a ringing caller and checks the end text, the busy tone and the
// recorded result. A reason the caller does not know, here "other", is treated like "declined".
TEST_F(CallMachineTest, RejectsEndTheCallerAsATable) {
    struct Case {
        const char *reason;
        QString text;
        QString result;
    };
    const Case cases[] = {
        {"declined", QStringLiteral("Звонок отклонён"), QStringLiteral("declined")},
        {"busy", QStringLiteral("Занято"), QStringLiteral("busy")},
        {"noaudio", QStringLiteral("У собеседника не работает звук"), QStringLiteral("failed")},
        {"other", QStringLiteral("Звонок отклонён"), QStringLiteral("declined")},
    };
    Phone &alice = phone(kAlice, 11);
    Phone &bob1 = phone(kBob, 21);
    for (const Case &c : cases) {
        start(alice);
        ASSERT_TRUE(waitFor([&] { return phaseIs(bob1, CallPhase::incoming); }));
        Json data = Json::object();
        data["reason"] = c.reason;
        // bus.sent grows over all the cases, so the search for a hang-up below starts at this mark
        // and cannot find one from an earlier round.
        const int before = int(bus.sent.size());
        // Injected from a device that did not ring: any device of the peer counts before an answer.
        inject(alice, kBob, 29, signalOf(QStringLiteral("reject"), alice.session()->callId, data, alice));
        ASSERT_TRUE(waitFor([&] { return endedWith(alice, c.text); })) << c.reason;
        EXPECT_TRUE(waitFor([&] { return lastToneIs(alice, CallTones::busy(), false); }));
        ASSERT_TRUE(waitFor([&] { return alice.client->records.size() == 1; }));
        // Taking the record out empties the list again, so that waiting for a size of 1 also works
        // in the next round.
        EXPECT_EQ(alice.client->records.takeFirst().status, c.result);
        bool told = false;
        for (qsizetype i = before; i < bus.sent.size(); ++i) {
            // The hang-up has to go to every device: the reject came from one of them, and the
            // others may still be ringing.
            told = told || (bus.sent[i].kind() == QStringLiteral("hangup") && !bus.sent[i].toDevice);
        }
        EXPECT_TRUE(told) << c.reason;
        // Bob's real phone knows nothing of the injected reject and goes on ringing until the
        // caller's hang-up reaches it, so for him the call was missed.
        ASSERT_TRUE(waitFor([&] { return endedWith(bob1, QStringLiteral("Пропущенный звонок")); }));
        ASSERT_TRUE(waitFor([&] { return !alice.calls->session() && !bob1.calls->session(); }));
    }
}

TEST_F(CallMachineTest, DeclineTellsTheCallerAndTheOtherDevices) {
    Phone &alice = phone(kAlice, 11);
    Phone &bob1 = phone(kBob, 21);
    Phone &bob2 = phone(kBob, 22);
    start(alice);
    ASSERT_TRUE(waitFor([&] { return phaseIs(bob1, CallPhase::incoming) && phaseIs(bob2, CallPhase::incoming); }));
    runSync(bob1.calls->decline());
    EXPECT_EQ(bob1.session()->endMessage, QStringLiteral("Звонок отклонён"));
    // The exact list also fixes the order: the caller is told of the reject before Bob's other
    // devices hear that the call was handled.
    EXPECT_EQ(sentBy(bob1), (QStringList{QStringLiteral("ringing"), QStringLiteral("reject"),
                                         QStringLiteral("handled")}));
    ASSERT_TRUE(waitFor([&] { return endedWith(alice, QStringLiteral("Звонок отклонён")); }));
    // Bob's other device ends on whichever comes first, and ignores the later one.
    ASSERT_TRUE(waitFor([&] {
        // Two signals race to this phone: "handled" from the device that declined, and the hang-up
        // Alice sends once the reject has ended her call.
        return endedWith(bob2, QStringLiteral("Ответ на другом устройстве")) ||
               endedWith(bob2, QStringLiteral("Пропущенный звонок"));
    }));
    const QString first = *bob2.session()->endMessage;
    // Gives the slower of the two signals time to arrive, so that the next check shows it did not
    // overwrite the first text.
    QTest::qWait(100);
    EXPECT_EQ(bob2.session()->endMessage, first);
    EXPECT_TRUE(bob1.client->records.isEmpty());
}

// Nobody answers a video call. Each side ends at its own ring limit with its own text, and the
// caller alone tells the other side and writes the record, as missed with a duration of 0.
TEST_F(CallMachineTest, NoAnswerEndsBothSidesAtTheRingLimit) {
    timings.ringMs = 600;
    Phone &alice = phone(kAlice, 11);
    Phone &bob1 = phone(kBob, 21);
    start(alice, true);
    ASSERT_TRUE(waitFor([&] { return lastSent(alice, QStringLiteral("offer")) != nullptr; }));
    // A video call's offer carries another hint than the "call" of a voice call.
    EXPECT_EQ(lastSent(alice, QStringLiteral("offer"))->hint, QStringLiteral("video"));
    ASSERT_TRUE(waitFor([&] { return endedWith(bob1, QStringLiteral("Пропущенный звонок")); }));
    ASSERT_TRUE(waitFor([&] { return endedWith(alice, QStringLiteral("Не отвечает")); }));
    ASSERT_TRUE(waitFor([&] { return alice.client->records.size() == 1; }));
    EXPECT_EQ(alice.client->records[0].status, QStringLiteral("missed"));
    EXPECT_EQ(alice.client->records[0].duration, 0);
    EXPECT_TRUE(alice.client->records[0].video);
    EXPECT_NE(lastSent(alice, QStringLiteral("hangup")), nullptr);
    EXPECT_EQ(lastSent(bob1, QStringLiteral("hangup")), nullptr) << "the callee's limit tells nobody";
}

// With each candidate signal lost, the answer still arrives but the media never connects. Both
// sides stay in the connecting phase until a limit of 1500 ms ends them.
TEST_F(CallMachineTest, WithoutCandidatesBothSidesEndAtTheConnectingLimit) {
    timings.connectingMs = 1500;
    bus.drop = [](const BusFrame &frame) { return frame.kind() == QStringLiteral("ice"); };
    Phone &alice = phone(kAlice, 11);
    Phone &bob1 = phone(kBob, 21);
    start(alice);
    ASSERT_TRUE(waitFor([&] { return phaseIs(bob1, CallPhase::incoming); }));
    runSync(bob1.calls->accept());
    ASSERT_TRUE(waitFor([&] { return phaseIs(alice, CallPhase::connecting); }));
    // The side whose limit runs out first tells the other, which may end on that.
    const auto limitOrTold = [](const Phone &p) {
        return endedWith(p, QStringLiteral("Не удалось соединиться")) || endedWith(p, QStringLiteral("Звонок завершён"));
    };
    ASSERT_TRUE(waitFor([&] { return limitOrTold(alice) && limitOrTold(bob1); }));
    // At least one side must have reached its own limit; if both had only been told of a hang-up,
    // nobody would have started the ending.
    EXPECT_TRUE(endedWith(alice, QStringLiteral("Не удалось соединиться")) ||
                endedWith(bob1, QStringLiteral("Не удалось соединиться")));
    // activeSince stays unset on both sides, which is why the record below has a duration of 0.
    EXPECT_FALSE(alice.session()->activeSince);
    EXPECT_FALSE(bob1.session()->activeSince);
    ASSERT_TRUE(waitFor([&] { return alice.client->records.size() == 1; }));
    // The result depends on which side ended first, so the test rules out only "ended", which
    // belongs to calls that became active.
    EXPECT_NE(alice.client->records[0].status, QStringLiteral("ended"));
    EXPECT_EQ(alice.client->records[0].duration, 0);
}

// The first call's record is refused by the client, which must do no more than print a line. The
// second call, from the same manager, shows that it goes on working and that an accepted call
// without media is recorded as missed.
TEST_F(CallMachineTest, HangingUpBeforeTheMediaConnectedIsMissedAndAFailingRecordOnlyPrints) {
    bus.drop = [](const BusFrame &frame) { return frame.kind() == QStringLiteral("ice"); };
    Phone &alice = phone(kAlice, 11);
    Phone &bob1 = phone(kBob, 21);
    alice.client->failRecords = true;
    StderrCapture capture;
    start(alice);
    ASSERT_TRUE(waitFor([&] { return phaseIs(bob1, CallPhase::incoming); }));
    runSync(bob1.calls->accept());
    ASSERT_TRUE(waitFor([&] { return phaseIs(alice, CallPhase::connecting); }));
    alice.clock->monotonicShift += 5000;
    runSync(bob1.calls->hangup());
    ASSERT_TRUE(waitFor([&] { return endedWith(alice, QStringLiteral("Звонок завершён")); }));
    ASSERT_TRUE(waitFor([&] { return capture.text().contains("запись о звонке: Сервер не записал звонок"); }));
    alice.client->failRecords = false;
    start(alice);
    ASSERT_TRUE(waitFor([&] { return phaseIs(bob1, CallPhase::incoming); }));
    runSync(bob1.calls->accept());
    ASSERT_TRUE(waitFor([&] { return phaseIs(alice, CallPhase::connecting); }));
    runSync(alice.calls->hangup());
    ASSERT_TRUE(waitFor([&] { return alice.client->records.size() == 1; }));
    EXPECT_EQ(alice.client->records[0].status, QStringLiteral("missed"));
    EXPECT_EQ(alice.client->records[0].duration, 0);
}

// Measures how long the ended session stays. Two cases end by an error text of a chosen length,
// the third by a decline, which plays the busy tone.
TEST_F(CallMachineTest, TheEndScreenLastsByTextAndTone) {
    struct Case {
        int textLength;
        bool rejected;
        int atLeastMs;
        int belowMs;
    };
    Phone &alice = phone(kAlice, 11);
    Phone &bob1 = phone(kBob, 21);
    // 60 characters are still a short text and get 150 ms, 61 are a long one and get 3000, and the
    // tone gets 1200. The lower bounds lie a little under these, at 140, 2700 and 1080, because
    // the timer starts only when the test notices the end.
    for (const Case c : {Case{60, false, 140, 1100}, Case{61, false, 2700, 60000}, Case{0, true, 1080, 2900}}) {
        const QString text(c.textLength, u'ж');
        // Refusing the offer alone makes the call end with exactly this text. The text is captured
        // by value, so the bus keeps its own copy for as long as the function is set.
        bus.fail = [text](const BusFrame &frame) -> std::exception_ptr {
            if (frame.kind() != QStringLiteral("offer")) {
                return nullptr;
            }
            return std::make_exception_ptr(ApiError(500, QStringLiteral("server_error"), text));
        };
        if (c.rejected) {
            // The decline case needs the offer to get through, so the refusal is taken off again
            // before the call starts.
            bus.fail = nullptr;
        }
        start(alice);
        if (c.rejected) {
            ASSERT_TRUE(waitFor([&] { return phaseIs(bob1, CallPhase::incoming); }));
            runSync(bob1.calls->decline());
        }
        ASSERT_TRUE(waitFor([&] { return phaseIs(alice, CallPhase::ended); }));
        QElapsedTimer shown;
        shown.start();
        if (!c.rejected) {
            EXPECT_EQ(alice.session()->endMessage, text);
        }
        ASSERT_TRUE(waitFor([&] { return !alice.calls->session(); }, 10000));
        EXPECT_GE(shown.elapsed(), c.atLeastMs) << c.textLength;
        EXPECT_LT(shown.elapsed(), c.belowMs) << c.textLength;
        ASSERT_TRUE(waitFor([&] { return !bob1.calls->session(); }));
    }
}

TEST_F(CallMachineTest, AnOfferDuringTheEndScreenReplacesTheSession) {
    // With 20 seconds the end screen cannot run out during the test, so the incoming call must
    // have replaced it rather than come after it.
    timings.endScreenToneMs = 20000;
    Phone &alice = phone(kAlice, 11);
    Phone &bob1 = phone(kBob, 21);
    start(alice);
    ASSERT_TRUE(waitFor([&] { return phaseIs(bob1, CallPhase::incoming); }));
    runSync(bob1.calls->decline());
    ASSERT_TRUE(waitFor([&] { return endedWith(alice, QStringLiteral("Звонок отклонён")); }));
    const QString first = alice.session()->callId;
    // The third argument turns the direction round: Bob calls Alice, whose ended outgoing session
    // must give way to an incoming one with a new call id.
    start(bob1, false, kAlice);
    ASSERT_TRUE(waitFor([&] { return phaseIs(alice, CallPhase::incoming); }));
    EXPECT_NE(alice.session()->callId, first);
    EXPECT_FALSE(alice.session()->outgoing);
}

// While Bob's phone rings for Alice, a call from a third user is refused with "busy". His session
// keeps its id and phase, and the refusal goes to that user's account and not to a single device.
TEST_F(CallMachineTest, ASecondCallerHearsBusyAndTheLiveCallStays) {
    Phone &alice = phone(kAlice, 11);
    Phone &bob1 = phone(kBob, 21);
    Phone &carol = phone(3, 31);
    start(alice);
    ASSERT_TRUE(waitFor([&] { return phaseIs(bob1, CallPhase::incoming); }));
    const QString call = bob1.session()->callId;
    start(carol, false, kBob);
    ASSERT_TRUE(waitFor([&] { return endedWith(carol, QStringLiteral("Занято")); }));
    EXPECT_EQ(bob1.session()->callId, call);
    EXPECT_EQ(bob1.phase(), CallPhase::incoming);
    const BusFrame *busy = lastSent(bob1, QStringLiteral("reject"));
    ASSERT_NE(busy, nullptr);
    EXPECT_EQ(busy->toUser, 3);
    EXPECT_FALSE(busy->toDevice);
}

// Two devices accept at the same moment. The caller keeps the first answer that arrives and
// ignores the second device from then on, including its hang-up, so the live call must outlast the
// second device's end.
TEST_F(CallMachineTest, ASecondAccepterGetsNoReplyAndEndsAtItsConnectingLimit) {
    timings.connectingMs = 2500;
    Phone &alice = phone(kAlice, 11);
    Phone &bob1 = phone(kBob, 21);
    Phone &bob2 = phone(kBob, 22);
    start(alice);
    ASSERT_TRUE(waitFor([&] { return phaseIs(bob1, CallPhase::incoming) && phaseIs(bob2, CallPhase::incoming); }));
    // Both accept before either hears of the other.
    bus.holding = true;
    // Both accepts are started before either is waited for, and the bus holds their signals, so
    // neither device can learn from the other's "handled" that it came too late.
    auto first = bob1.calls->accept();
    auto second = bob2.calls->accept();
    runSync(std::move(first));
    runSync(std::move(second));
    bus.holding = false;
    // Sorts the held frames so that all from device 21 come first. Each list keeps its own order,
    // so an answer is not overtaken by what the same device sent after it, and the winner does not
    // depend on timing.
    QList<int> bob1First;
    QList<int> rest;
    for (int i = 0; i < bus.held.size(); ++i) {
        (bus.held[i].fromDevice == 21 ? bob1First : rest).append(i);
    }
    bus.release(bob1First + rest);
    ASSERT_TRUE(waitFor([&] { return phaseIs(alice, CallPhase::active); }));
    EXPECT_EQ(alice.session()->answerDevice, 21);
    // No reply reaches the second accepter: it ends at its connecting limit,
    // and the hang-up that sends is ignored, as it is not from the answering device.
    ASSERT_TRUE(waitFor([&] { return endedWith(bob2, QStringLiteral("Не удалось соединиться")); }));
    EXPECT_EQ(lastSent(alice, QStringLiteral("answer")), nullptr);
    ASSERT_NE(lastSent(bob2, QStringLiteral("hangup")), nullptr);
    // Leaves time for the second device's hang-up to reach Alice; an ending caused by it would
    // show in the phases checked next.
    QTest::qWait(200);
    EXPECT_EQ(alice.phase(), CallPhase::active);
    EXPECT_EQ(bob1.phase(), CallPhase::active);
    runSync(alice.calls->hangup());
}

// Before an answer the caller cannot know which device's candidates it will need, so it stores
// them for each device apart, up to 128. The answer then picks one device's store and the rest is
// thrown away.
TEST_F(CallMachineTest, EarlyCandidatesAreCappedAndReplayedOnlyForTheAnswerer) {
    Phone &alice = phone(kAlice, 11);
    Phone &bob1 = phone(kBob, 21);
    start(alice);
    ASSERT_TRUE(waitFor([&] { return phaseIs(bob1, CallPhase::incoming); }));
    const QString call = alice.session()->callId;
    // Each device sends 200 candidates, of which 128 are kept and 72 dropped. The cap counts for
    // each device by itself, so one cannot use up the other's room.
    for (const qint64 device : {21, 22}) {
        for (int i = 0; i < 200; ++i) {
            Json c = Json::object();
            // The device number goes into the candidate text, which lets the end of the test see
            // whose candidates were taken. The ports run from 1000 to 1199, so no two are
            // duplicates.
            c["candidate"] = QStringLiteral("candidate:%1 1 udp 1 127.0.0.1 %2 typ host").arg(device).arg(1000 + i)
                                 .toStdString();
            c["sdpMid"] = "audio0";
            c["sdpMLineIndex"] = 0;
            Json data = Json::object();
            data["c"] = c;
            inject(alice, kBob, device, signalOf(QStringLiteral("ice"), call, data, alice));
        }
    }
    const auto early = [&](qint64 device) {
        const auto found = alice.session()->earlyIce.find(device);
        return found == alice.session()->earlyIce.end() ? 0 : int(found->second.size());
    };
    ASSERT_TRUE(waitFor([&] { return early(21) == 128 && early(22) == 128; }));
    QTest::qWait(100);
    EXPECT_EQ(early(22), 128);
    // An answer from 22 that the adapter cannot parse still fixes the answering device and
    // replays only its candidates.
    Json answer = Json::object();
    // An answer that cannot be parsed ends the call, yet the choice of device 22 and the replay of
    // its candidates must already have happened by then.
    answer["sdp"] = "not an sdp";
    StderrCapture capture;
    inject(alice, kBob, 22, signalOf(QStringLiteral("answer"), call, answer, alice));
    ASSERT_TRUE(waitFor([&] { return endedWith(alice, QStringLiteral("Не удалось соединиться")); }));
    EXPECT_EQ(alice.session()->answerDevice, 22);
    EXPECT_TRUE(alice.session()->earlyIce.empty());
    // Only the answering device's candidates were taken.
    EXPECT_EQ(alice.session()->seenRemoteIce.size(), 128);
    for (const QString &key : alice.session()->seenRemoteIce) {
        EXPECT_TRUE(key.startsWith(QStringLiteral("candidate:22 "))) << key.toStdString();
    }
    EXPECT_TRUE(capture.text().contains("answer: ")) << capture.text().toStdString();
}

// Bob has not accepted yet, so candidates from the caller wait in pendingRemoteIce, while
// seenRemoteIce holds the keys that sort out repeats. Both stop growing at 128.
TEST_F(CallMachineTest, RemoteCandidatesAreTakenOnceAndAtMost128PerGathering) {
    Phone &alice = phone(kAlice, 11);
    Phone &bob1 = phone(kBob, 21);
    // Keeps the caller's real candidates away, so that the counts below come from the injected
    // ones alone.
    bus.drop = [](const BusFrame &frame) { return frame.kind() == QStringLiteral("ice"); };
    start(alice);
    ASSERT_TRUE(waitFor([&] { return phaseIs(bob1, CallPhase::incoming); }));
    const QString call = bob1.session()->callId;
    const auto candidate = [&](int port, const Json &index) {
        Json c = Json::object();
        c["candidate"] = QStringLiteral("candidate:1 1 udp 1 127.0.0.1 %1 typ host").arg(port).toStdString();
        c["sdpMid"] = "audio0";
        c["sdpMLineIndex"] = index;
        Json data = Json::object();
        data["c"] = c;
        return signalOf(QStringLiteral("ice"), call, data, bob1);
    };
    // Of these three the second repeats the first and is skipped. The third differs only in
    // writing its line index as 0.0, which makes another key, so two are taken.
    inject(bob1, kAlice, 11, candidate(5000, 0));
    inject(bob1, kAlice, 11, candidate(5000, 0));
    inject(bob1, kAlice, 11, candidate(5000, 0.0));
    Json notObject = Json::object();
    // The candidate here is a bare string and not an object; it must be ignored and add nothing to
    // the two already counted.
    notObject["c"] = "candidate:1";
    inject(bob1, kAlice, 11, signalOf(QStringLiteral("ice"), call, notObject, bob1));
    ASSERT_TRUE(waitFor([&] { return bob1.session()->seenRemoteIce.size() == 2; }));
    QTest::qWait(50);
    EXPECT_EQ(bob1.session()->pendingRemoteIce.size(), 2u) << "1 and 0.0 read as different keys, as sent";
    // 200 new ports meet room for 126, as two candidates are already in: 126 are taken and the
    // last 74 are dropped.
    for (int port = 6000; port < 6200; ++port) {
        inject(bob1, kAlice, 11, candidate(port, 0));
    }
    ASSERT_TRUE(waitFor([&] { return bob1.session()->seenRemoteIce.size() == 128; }));
    QTest::qWait(100);
    EXPECT_EQ(bob1.session()->seenRemoteIce.size(), 128);
    EXPECT_EQ(bob1.session()->pendingRemoteIce.size(), 128u);
    // A signal from someone who is not the peer changes nothing.
    inject(bob1, 3, 31, candidate(7000, 0));
    QTest::qWait(50);
    EXPECT_EQ(bob1.session()->pendingRemoteIce.size(), 128u);
}

// The engine may find local candidates before the offer has left. They have to be held until then
// and sent after it, because the callee cannot match a candidate to a call it has not heard of.
TEST_F(CallMachineTest, EarlyLocalCandidatesLeaveRightAfterTheOfferInOrder) {
    Phone &alice = phone(kAlice, 11);
    Phone &bob1 = phone(kBob, 21);
    start(alice);
    ASSERT_TRUE(waitFor([&] { return !alice.session()->localIce.isEmpty(); }));
    // Lets gathering and sending settle, so that the list of sent candidates can be compared with
    // the session's full list.
    QTest::qWait(300);
    QList<Json> sent;
    bool offerFirst = false;
    for (const BusFrame &frame : bus.sent) {
        if (frame.fromDevice != 11) {
            continue;
        }
        if (frame.kind() == QStringLiteral("offer")) {
            // True only if no candidate from this device was seen before the offer in the order of
            // sending.
            offerFirst = sent.isEmpty();
        } else if (frame.kind() == QStringLiteral("ice")) {
            sent.append(frame.json()["c"]);
            EXPECT_FALSE(frame.hint);
        }
    }
    EXPECT_TRUE(offerFirst);
    // Comparing whole lists covers loss, repeats and order at once.
    EXPECT_EQ(sent, alice.session()->localIce);
    EXPECT_TRUE(alice.session()->heldIce.isEmpty());
    (void)bob1;
}

// A reset ends the call the way the phase calls for: an incoming one is declined, an outgoing one
// cancelled, an active one hung up. The phones are used again for each part, so the sessions must
// be gone before the next call starts.
TEST_F(CallMachineTest, ResetInEachPhase) {
    Phone &alice = phone(kAlice, 11);
    Phone &bob1 = phone(kBob, 21);
    // Without a session there is nothing to close, and the hook must still complete, or runSync()
    // would not return.
    runSync(alice.client->resetHook());
    EXPECT_FALSE(alice.calls->session()) << "nothing live: completes at once";

    start(alice);
    ASSERT_TRUE(waitFor([&] { return phaseIs(bob1, CallPhase::incoming); }));
    runSync(bob1.client->resetHook());
    EXPECT_EQ(bob1.session()->endMessage, QStringLiteral("Звонок отклонён"));
    EXPECT_NE(lastSent(bob1, QStringLiteral("reject")), nullptr);
    EXPECT_NE(lastSent(bob1, QStringLiteral("handled")), nullptr);
    ASSERT_TRUE(waitFor([&] { return !alice.calls->session() && !bob1.calls->session(); }));

    start(alice);
    ASSERT_TRUE(waitFor([&] { return phaseIs(bob1, CallPhase::incoming); }));
    runSync(alice.client->resetHook());
    EXPECT_EQ(alice.session()->endMessage, QStringLiteral("Звонок отменён"));
    ASSERT_TRUE(waitFor([&] { return endedWith(bob1, QStringLiteral("Пропущенный звонок")); }));
    ASSERT_TRUE(waitFor([&] { return !alice.calls->session() && !bob1.calls->session(); }));

    start(alice);
    ASSERT_TRUE(waitFor([&] { return phaseIs(bob1, CallPhase::incoming); }));
    runSync(bob1.calls->accept());
    ASSERT_TRUE(waitFor([&] { return phaseIs(alice, CallPhase::active) && phaseIs(bob1, CallPhase::active); }));
    runSync(bob1.client->resetHook());
    EXPECT_EQ(bob1.session()->endMessage, QStringLiteral("Звонок завершён"));
    // The reset must not complete before the media is closed, so this is checked at once and not
    // waited for.
    EXPECT_FALSE(bob1.session()->pc);
    ASSERT_TRUE(waitFor([&] { return endedWith(alice, QStringLiteral("Звонок завершён")); }));
}

// First shows that a start without encryption fails before a session exists or a signal leaves,
// then that a second start is refused. Last, the screen flags must report a change only when their
// value really changes.
TEST_F(CallMachineTest, ScreenFlagsNotifyOnlyOnChangeAndStartWaitsForEncryption) {
    Phone &alice = phone(kAlice, 11);
    alice.client->encryptionReady = false;
    try {
        start(alice);
        FAIL() << "placed without encryption";
    } catch (const ApiError &error) {
        EXPECT_EQ(error.status(), 503);
        EXPECT_EQ(error.message(), QStringLiteral("Шифрование ещё запускается — подождите секунду"));
    }
    EXPECT_FALSE(alice.calls->session());
    EXPECT_TRUE(bus.sent.isEmpty());
    alice.client->encryptionReady = true;
    start(alice);
    try {
        start(alice);
        FAIL() << "two calls at once";
    } catch (const ApiError &error) {
        EXPECT_EQ(error.status(), 409);
        EXPECT_EQ(error.message(), QStringLiteral("Уже идёт звонок"));
    }
    // Both flags are false at first, so setting them to false leaves the count alone. Two real
    // changes then add 2, and setting the same value again adds nothing.
    const int before = alice.changes;
    alice.calls->showDevices(false);
    alice.calls->setMinimized(false);
    EXPECT_EQ(alice.changes, before);
    alice.calls->showDevices(true);
    alice.calls->setMinimized(true);
    EXPECT_EQ(alice.changes, before + 2);
    alice.calls->setMinimized(true);
    EXPECT_EQ(alice.changes, before + 2);
    // The engine is let finish its start before the test ends.
    ASSERT_TRUE(waitFor([&] { return lastSent(alice, QStringLiteral("offer")) != nullptr; }));
}

// Feeds an idle phone five offers that must not ring: one with a timestamp that is not a number,
// one without a description, one from Bob's own account, one from user 77 and one that is too old.
// Then a ringing phone gets signals that must not end its call.
TEST_F(CallMachineTest, BadAndForeignSignalsChangeNothing) {
    Phone &alice = phone(kAlice, 11);
    Phone &bob1 = phone(kBob, 21);
    StderrCapture capture;
    Json badTs = Json::object();
    badTs["k"] = "offer";
    badTs["call"] = "x";
    badTs["ts"] = "now";
    badTs["sdp"] = "v=0";
    inject(bob1, kAlice, 11, badTs);
    Json noSdp = signalOf(QStringLiteral("offer"), QStringLiteral("c1"), Json::object(), bob1);
    inject(bob1, kAlice, 11, noSdp);
    // These offers do carry a description, so what stands against them is the sender or the age.
    Json sdp = Json::object();
    sdp["sdp"] = "v=0";
    inject(bob1, kBob, 22, signalOf(QStringLiteral("offer"), QStringLiteral("c2"), sdp, bob1));
    inject(bob1, 77, 71, signalOf(QStringLiteral("offer"), QStringLiteral("c3"), sdp, bob1));
    Json stale = signalOf(QStringLiteral("offer"), QStringLiteral("c4"), sdp, bob1);
    // An offer aged 120001 ms is too old; the extra millisecond puts it just over two minutes.
    stale["ts"] = bob1.clock->wallMs() - 120001;
    inject(bob1, kAlice, 11, stale);
    ASSERT_TRUE(waitFor([&] { return capture.text().contains("сигнал не открылся: "); }));
    QTest::qWait(100);
    EXPECT_FALSE(bob1.calls->session());
    // Bob must not answer them either: a "ringing" or a "reject" would show here as a sent frame.
    EXPECT_TRUE(bus.sent.isEmpty());

    start(alice);
    ASSERT_TRUE(waitFor([&] { return phaseIs(bob1, CallPhase::incoming); }));
    const QString call = bob1.session()->callId;
    // "handled" from the peer, and a hang-up from a stranger.
    inject(bob1, kAlice, 11, signalOf(QStringLiteral("handled"), call, Json::object(), bob1));
    inject(bob1, 3, 31, signalOf(QStringLiteral("hangup"), call, Json::object(), bob1));
    Json media = Json::object();
    // The camera value is a string and must not switch the camera on, while the microphone value
    // beside it is a real boolean and must still be taken.
    media["cam"] = "yes";
    media["mic"] = false;
    inject(bob1, kAlice, 11, signalOf(QStringLiteral("media"), call, media, bob1));
    QTest::qWait(100);
    EXPECT_EQ(bob1.phase(), CallPhase::incoming);
    EXPECT_FALSE(bob1.session()->peerMic);
    // Compared as an optional, so that a camera known to be off is told apart from one whose state
    // was never set.
    EXPECT_EQ(bob1.session()->peerCam, std::optional<bool>(false)) << "only booleans of a media state count";
    runSync(alice.calls->hangup());
}

// Destroys the caller's manager while the call is active and the callee's accept may still be
// running. The session must be ended and its peer connection released by the time the destructor
// returns.
TEST_F(CallMachineTest, AManagerDestroyedMidCallLeavesNothingBehind) {
    Phone &alice = phone(kAlice, 11);
    Phone &bob1 = phone(kBob, 21);
    start(alice);
    ASSERT_TRUE(waitFor([&] { return phaseIs(bob1, CallPhase::incoming); }));
    auto accepting = bob1.calls->accept();
    ASSERT_TRUE(waitFor([&] { return phaseIs(alice, CallPhase::active); }));
    // This extra owner keeps the session alive beyond its manager, so that its last state can be
    // read.
    const std::shared_ptr<CallSession> kept = alice.calls->session();
    alice.calls.reset();
    EXPECT_EQ(kept->phase, CallPhase::ended);
    EXPECT_FALSE(kept->pc);
    runSync(std::move(accepting));
    // Runs the event loop a little longer, so that a timer or callback still aimed at the
    // destroyed manager would fire within the test.
    QTest::qWait(200);
}

// Checks the state that is sent to the peer. The microphone counts as on while its track is still
// being opened, but if there is no track and none is coming, it is reported off together with
// noMic.
TEST(CallSignalMediaStateTest, FollowsTheSessionsFields) {
    RtcEngine engine;
    const std::shared_ptr<RtcMediaTrack> mic =
        runSync(engine.makeTrack(RtcMediaKind::audio, QStringLiteral("audiotestsrc is-live=true")));
    struct Case {
        bool micOn;
        bool hasMic;
        bool micBusy;
        bool sharing;
        const char *state;
    };
    const Case cases[] = {
        {true, true, false, false, R"({"mic":true,"cam":false})"},
        {false, true, false, false, R"({"mic":false,"cam":false})"},
        {true, false, true, false, R"({"mic":true,"cam":false})"},
        {true, false, false, false, R"({"mic":false,"cam":false,"noMic":true})"},
        {true, true, false, true, R"({"mic":true,"cam":false,"screen":true})"},
    };
    for (const Case &c : cases) {
        // A new session for each case keeps the fields of one from showing in the next.
        CallSession session(1, QStringLiteral("c"), true, UserPublic{}, false, std::make_shared<CallClock>());
        session.micOn = c.micOn;
        session.micTrack = c.hasMic ? mic : nullptr;
        session.micBusy = c.micBusy;
        session.sharing = c.sharing;
        // Compares the text, so the order of the keys counts as well, and noMic and screen must be
        // absent unless they are true.
        EXPECT_EQ(CallMedia::mediaState(session).dump(), c.state);
    }
    mic->stop();
}

// The tests above run with shortened limits and would not notice a changed default. This one pins
// each of them, so a deliberate change has to be made here too.
TEST(CallMachineTimingsTest, ProductionValues) {
    const CallTimings t;
    EXPECT_EQ(t.ringMs, 45000);
    EXPECT_EQ(t.connectingMs, 30000);
    EXPECT_EQ(t.connectingRecoveryMs, 8000);
    EXPECT_EQ(t.dropRecoveryMs, 3000);
    EXPECT_EQ(t.lostMs, 35000);
    EXPECT_EQ(t.endScreenMs, 1200);
    EXPECT_EQ(t.endScreenToneMs, 2200);
    EXPECT_EQ(t.endScreenLongMs, 6000);
    EXPECT_EQ(t.slowHintMs, 1200);
    EXPECT_EQ(t.callerDevicesMs, 1500);
    EXPECT_EQ(t.calleeDevicesMs, 1000);
    EXPECT_EQ(t.remoteTracksMs, 3000);
    EXPECT_EQ(t.remoteTracksStepMs, 20);
    EXPECT_EQ(t.renegotiationMs, 15000);
    EXPECT_EQ(t.tickMs, 1000);
}

} // namespace
} // namespace tazu::test
