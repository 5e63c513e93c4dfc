// Calls through the stand-in server with the tests' own devices: Alice on
// one device, Bob on two, each client with its own engine.
#include "app/calls/support/call_ear.h"
#include "app/calls/support/live_phone.h"
#include "app/data/call_info.h"
#include "app/data/chat_message.h"
#include "app/prefs.h"
#include "app/rtc/rtc_media_track.h"
#include "app/rtc/rtc_sender.h"
#include "app/state/chat_thread.h"
#include "fixtures/signal_checks/signal_checks.h"
#include "fixtures/test_devices/test_devices.h"
#include "support/run_sync.h"

namespace tazu::test {
namespace {

// Runs calls between Alice's client and Bob's two over a server and checks what comes out at each
// end: sound, picture, session state and the call's message in the chat. The fixture's call()
// signs the clients in, rings both of Bob's devices, answers on the first and waits for the
// devices at both ends. The tests then work the call managers and read the sessions, audio sinks
// and remote renderers. The chat id and the phone pointers are filled by call(), so it has to run
// before anything else uses them.
class CallDevicesLiveTest : public LiveCallWorld {
protected:
    // Alice calls Bob, whose first device answers; `prefs` stores Alice's
    // and that device's choices first.
    void call(bool video, bool answerWithVideo, const std::function<void(Prefs &, Prefs &)> &prefs) {
        TazuClient &a = ready(slot(), QStringLiteral("alice_1"));
        TazuClient &b1 = ready(slot(), QStringLiteral("bobby_1"));
        TazuClient &b2 = newDevice(slot(), QStringLiteral("bobby_1"));
        chat = direct(a, b1);
        // The second device learns of the chat in its own time, so the call waits until the chat
        // is in its list.
        ASSERT_TRUE(spinUntil([&] { return b2.chats().byId(chat).has_value(); }));
        prefs(a.prefs(), b1.prefs());
        alice = &phone(a);
        bob1 = &phone(b1);
        bob2 = &phone(b2);
        runSync(alice->calls->start(chat, b1.me()->user, video));
        // Both devices must be ringing before one answers, or the second might never have taken
        // part in the call.
        ASSERT_TRUE(spinUntil([&] { return bob1->is(CallPhase::incoming) && bob2->is(CallPhase::incoming); }));
        runSync(bob1->calls->accept(answerWithVideo));
        ASSERT_TRUE(spinUntil([&] { return alice->is(CallPhase::active) && bob1->is(CallPhase::active); }));
        // An active call may still be opening its devices, and the tests read tracks straight
        // after this.
        ASSERT_TRUE(spinUntil([&] { return opened(*alice) && opened(*bob1); }));
    }

    // Looks at the busy flags alone, so a device that failed to open counts as done too. The
    // session is not checked for null.
    static bool opened(const LivePhone &p) { return !p.session()->micBusy && !p.session()->camBusy; }

    static bool shows(const LivePhone &p, quint32 argb) { return showsColour(p.calls->remoteRenderer().frame(), argb); }

    qint64 chat = 0;
    LivePhone *alice = nullptr;
    LivePhone *bob1 = nullptr;
    LivePhone *bob2 = nullptr;
};

TEST_F(CallDevicesLiveTest, VoiceGoesBothWaysMutesAndFollowsTheMicrophoneChoice) {
    call(false, true, [](Prefs &, Prefs &bob) { bob.setCallMicId(kTestMicHigh); });
    CallEar aliceHears([&] { return alice->engine.audioSink(); });
    CallEar bobHears([&] { return bob1->engine.audioSink(); });
    EXPECT_TRUE(aliceHears.hears(660));
    EXPECT_TRUE(bobHears.hears(440));
    EXPECT_EQ(bob1->session()->micId, kTestMicHigh);

    runSync(alice->calls->toggleMic());
    EXPECT_TRUE(bobHears.silent());
    EXPECT_TRUE(spinUntil([&] { return !bob1->session()->peerMic; }));
    runSync(alice->calls->toggleMic());
    EXPECT_TRUE(bobHears.hears(440));

    // Bob falls silent, so that Alice's 660 Hz is no echo of his.
    runSync(bob1->calls->toggleMic());
    // The sender and track are kept to compare after the switch: the new tone must come through
    // the same two objects, with only the device behind them changed.
    const auto sender = alice->session()->audioSender;
    const auto track = alice->session()->micTrack;
    runSync(alice->calls->selectMic(kTestMicHigh));
    EXPECT_TRUE(bobHears.hears(660));
    EXPECT_EQ(alice->session()->audioSender, sender);
    EXPECT_EQ(sender->track(), track);

    runSync(alice->calls->hangup());
    ASSERT_TRUE(spinUntil([&] { return bob1->endedWith(QStringLiteral("Звонок завершён")); }));
    TazuClient &b1 = bob1->client;
    runSync(b1.chats().openThread(chat));
    // The first message that carries a call decides. Until it is there and reads as ended, the
    // result is false and the wait goes on.
    EXPECT_TRUE(spinUntil([&] {
        for (const ChatsModel::Message &m : b1.chats().thread(chat).messages) {
            if (m && m->content && m->content->call()) {
                return m->content->call()->status == QStringLiteral("ended") && !m->content->call()->video;
            }
        }
        return false;
    }));
}

TEST_F(CallDevicesLiveTest, EachCameraReachesTheOtherSideAndAnAbsentStoredOneGivesTheDefault) {
    // Inside this lambda alice means her preferences and hides the fixture's phone pointer.
    call(true, true, [](Prefs &alice, Prefs &bob) {
        alice.setCallCamId(QStringLiteral("/dev/video9"));
        bob.setCallCamId(kTestCamBlue);
    });
    EXPECT_EQ(alice->session()->notice, QStringLiteral("Выбранная камера не подключена — взята обычная"));
    EXPECT_EQ(alice->session()->camTrack->deviceId(), kTestCamRed);
    EXPECT_TRUE(spinUntil([&] { return shows(*bob1, kTestRed) && shows(*alice, kTestBlue); }));
    EXPECT_TRUE(alice->session()->showRemoteVideo);
    EXPECT_TRUE(bob1->session()->showRemoteVideo);
    // The flags have to hold for another half second, so a picture that shows and is then hidden
    // again fails here.
    spinFor(500);
    EXPECT_TRUE(alice->session()->showRemoteVideo && bob1->session()->showRemoteVideo);
    runSync(alice->calls->hangup());
}

TEST_F(CallDevicesLiveTest, AnAnswerWithoutVideoKeepsTheCalleesCameraOff) {
    // Openings are compared with the count before the call, so earlier ones do not matter.
    const int blue = testDeviceOpenings(kTestCamBlue);
    call(true, false, [](Prefs &, Prefs &bob) { bob.setCallCamId(kTestCamBlue); });
    EXPECT_FALSE(bob1->session()->camTrack);
    EXPECT_FALSE(bob1->session()->camOn);
    EXPECT_EQ(testDeviceOpenings(kTestCamBlue), blue);
    EXPECT_TRUE(spinUntil([&] { return alice->session()->peerCam == false; }));
    EXPECT_FALSE(alice->session()->showRemoteVideo);
    EXPECT_TRUE(spinUntil([&] { return shows(*bob1, kTestRed) && bob1->session()->showRemoteVideo; }));
    runSync(alice->calls->hangup());
}

} // namespace
} // namespace tazu::test
