// The call's microphone, camera and speakers on the signal bus, with the
// tests' own devices: 440 and 660 Hz microphones, red and blue cameras, and
// devices that are busy, refuse or never deliver.
#include "app/calls/support/call_bus_test.h"
#include "app/calls/support/call_ear.h"
#include "app/calls/support/call_manager_probe.h"
#include "app/data/qstring_print.h"
#include "app/rtc/rtc_media_track.h"
#include "app/rtc/rtc_sender.h"
#include "fixtures/signal_checks/signal_checks.h"
#include "fixtures/test_devices/test_devices.h"

namespace tazu::test {
namespace {

// Places calls between phones on a signal bus and checks how device choices and failures show in
// the tracks, the senders, the sent media state, the notices and what the peer hears or sees. The
// text and choice rules are tested from tables through a probe. The other tests use call() for an
// active call, or caller() and then place() for one that is still ringing. Device conditions such
// as busy defaults, hidden ids and held openings are set in the device fixture and outlast a test
// unless TearDown resets them.
const QString kMicMissing = QStringLiteral("Выбранный микрофон не подключён — взят обычный");
const QString kCamMissing = QStringLiteral("Выбранная камера не подключена — взята обычная");
// Opaque black: the alpha byte is ff and the three colour bytes are zero. It is the picture
// expected from a camera that is switched off but keeps its track.
constexpr quint32 kBlack = 0xff000000;

class CallDevicesTest : public CallBusTest {
protected:
    // Runs after a failed assertion as well, so a test that stops halfway does not leave its
    // device conditions to the next. They are reset before the base class takes down its own part.
    void TearDown() override {
        holdTestDeviceOpenings(false);
        setTestDeviceIdsHidden(false);
        setTestDefaultBusy(QStringLiteral("audioinput"), false);
        setTestDefaultBusy(QStringLiteral("videoinput"), false);
        CallBusTest::TearDown();
    }

    // Alice calls Bob, up to active with both sides' devices open. Bob
    // speaks at 660 Hz: Alice's echo canceller would take out a tone she
    // hears from him.
    void call(bool video = true) {
        alice = &phone(kAlice, 11);
        bob = &phone(kBob, 21);
        // Stored before the call starts, so that Bob's choice is in place whenever his devices are
        // opened.
        bob->prefs->setCallMicId(kTestMicHigh);
        start(*alice, video);
        ASSERT_TRUE(waitFor([&] { return phaseIs(*bob, CallPhase::incoming); }));
        runSync(bob->calls->accept());
        ASSERT_TRUE(waitFor([&] { return phaseIs(*alice, CallPhase::active) && phaseIs(*bob, CallPhase::active); }));
        // The active phase does not mean that the devices are open, so both are waited for
        // separately.
        ASSERT_TRUE(waitFor([&] { return opened(*alice) && opened(*bob); }));
    }

    // Alice, with Bob's device there to ring.
    Phone &caller() {
        // No call is started here, which leaves the test room to store choices or make devices
        // busy before place().
        alice = &phone(kAlice, 11);
        bob = &phone(kBob, 21);
        return *alice;
    }

    // Alice calls Bob and her devices finished opening.
    void place(bool video) {
        // Needs caller() first, which sets the pointer. Nobody accepts, so the call is left
        // outgoing while the test looks at the devices.
        start(*alice, video);
        ASSERT_TRUE(waitFor([&] { return opened(*alice); }));
    }

    // Clear busy flags alone could also mean that opening has not begun, so a recorded media state
    // is required too. No track is required: a device that failed counts as opened, and the
    // failure tests rely on that.
    static bool opened(const Phone &p) {
        return p.session() && !p.session()->micBusy && !p.session()->camBusy && p.session()->lastMedia;
    }

    // A missing track becomes a text, so tests can compare against it without checking for null
    // first.
    static QString deviceOf(const std::shared_ptr<RtcMediaTrack> &track) {
        return track ? track->deviceId() : QStringLiteral("(none)");
    }

    static bool shows(const Phone &p, quint32 argb) { return showsColour(p.calls->remoteRenderer().frame(), argb); }

    // The last media state a phone sent.
    Json lastMedia(const Phone &p) const {
        // With no media state sent there is no frame to read, and an empty value is returned.
        const BusFrame *media = lastSent(p, QStringLiteral("media"));
        return media ? media->json() : Json();
    }

    // Both pointers are null until call() or caller() sets them.
    Phone *alice = nullptr;
    Phone *bob = nullptr;
};

// --- Texts and choices ---

TEST(CallDeviceTexts, CaptureErrorsReadAsTheUsersTexts) {
    struct Case {
        QString error;
        QString mic;
        QString camera;
    };
    // The error's name picks the text. The microphone has words of its own for a timeout and a
    // general text for errors without a known name, while the camera reads as busy for everything
    // but refusal and absence. So TimeoutError gives "did not answer" for the microphone but
    // "busy" for the camera.
    const Case cases[] = {
        {QStringLiteral("NotAllowedError: Permission denied"), QStringLiteral("Нет доступа к микрофону"),
         QStringLiteral("Нет доступа к камере — звонок без видео")},
        {QStringLiteral("NotFoundError: Requested device not found"), QStringLiteral("Микрофон не найден"),
         QStringLiteral("Камера не найдена — звонок без видео")},
        {QStringLiteral("NotReadableError: Could not start audio source"), QStringLiteral("Микрофон занят другой программой"),
         QStringLiteral("Камера занята другой программой — звонок без видео")},
        {QStringLiteral("TimeoutError: The device gave no frame in time"), QStringLiteral("Микрофон не ответил за минуту"),
         QStringLiteral("Камера занята другой программой — звонок без видео")},
        {QStringLiteral("Failed to connect"), QStringLiteral("Микрофон не включился"),
         QStringLiteral("Камера занята другой программой — звонок без видео")},
        {QStringLiteral("Внутренняя ошибка потока"), QStringLiteral("Микрофон не включился"),
         QStringLiteral("Камера занята другой программой — звонок без видео")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CallManagerProbe::micText(c.error), c.mic) << c.error.toStdString();
        EXPECT_EQ(CallManagerProbe::cameraNotice(c.error), c.camera) << c.error.toStdString();
    }
    // Refusal is told apart from a busy device because the two are handled differently: further
    // down, a busy stored camera is retried with the defaults and a refused one is not.
    EXPECT_TRUE(CallManagerProbe::denied(QStringLiteral("NotAllowedError: Permission denied")));
    EXPECT_FALSE(CallManagerProbe::denied(QStringLiteral("NotReadableError: Could not start video source")));
}

TEST(CallDeviceTexts, FlippingTakesTheCameraAfterTheCurrentOne) {
    const QStringList cameras = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    struct Case {
        std::optional<QString> current;
        QString next;
    };
    // With A, B and C connected, A leads to B and C wraps round to A. A current camera that is not
    // in the list, or none at all, gives the first one.
    const Case cases[] = {
        {QStringLiteral("A"), QStringLiteral("B")},
        {QStringLiteral("C"), QStringLiteral("A")},
        {QStringLiteral("unplugged"), QStringLiteral("A")},
        {std::nullopt, QStringLiteral("A")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CallManagerProbe::nextCamera(cameras, c.current), c.next) << c.current.value_or(QStringLiteral("-")).toStdString();
    }
}

TEST_F(CallDevicesTest, TheChoiceKeepsConnectedDevicesAndDropsAbsentOnes) {
    Phone &p = caller();
    struct Case {
        const char *name;
        std::optional<QString> mic;
        std::optional<QString> cam;
        bool hidden;
        // The microphone the audio check ran with, handed to the choice through AudioCheck. It can
        // differ from the stored one.
        std::optional<QString> checkedMic;
        std::optional<QString> chosenMic;
        std::optional<QString> chosenCam;
        std::optional<QString> notice;
        // Whether making the choice has to ask for the device list.
        bool lists;
    };
    const QString gone = QStringLiteral("unplugged");
    // An absent id is dropped with a notice, and when both are absent only the camera's notice is
    // left. With ids hidden, absence cannot be told from the list, so the stored ids are kept
    // without a notice. In the last row the low microphone is stored but the check ran with the
    // high one: the high one is chosen, the notice is given and no list is asked for.
    const Case cases[] = {
        {"system's devices", std::nullopt, std::nullopt, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         false},
        {"a stored microphone alone", kTestMicHigh, std::nullopt, false, std::nullopt, kTestMicHigh, std::nullopt,
         std::nullopt, true},
        {"both present", kTestMicHigh, kTestCamBlue, false, std::nullopt, kTestMicHigh, kTestCamBlue, std::nullopt, true},
        {"the microphone absent", gone, kTestCamBlue, false, std::nullopt, std::nullopt, kTestCamBlue, kMicMissing, true},
        {"both absent: the camera's notice wins", gone, gone, false, std::nullopt, std::nullopt, std::nullopt,
         kCamMissing, true},
        {"hidden ids are taken as they are", gone, gone, true, std::nullopt, gone, gone, std::nullopt, true},
        {"the check's microphone differs", kTestMicLow, std::nullopt, false, kTestMicHigh, kTestMicHigh, std::nullopt,
         kMicMissing, false},
    };
    for (const Case &c : cases) {
        p.prefs->setCallMicId(c.mic);
        p.prefs->setCallCamId(c.cam);
        setTestDeviceIdsHidden(c.hidden);
        AudioCheck check{QStringLiteral("running"), QStringLiteral("ok"), QStringLiteral("ok"), c.checkedMic,
                         std::nullopt, false};
        // A new session for each row, so that a notice from the row before cannot pass for this
        // one's.
        auto session = std::make_shared<CallSession>(kChat, QStringLiteral("c"), true, bus.users.value(kBob), true, p.clock);
        const int probes = testDeviceProbes();
        const CallManagerProbe::Chosen chosen =
            runSync(CallManagerProbe::chosenDevices(*p.calls, session, true, true, check));
        EXPECT_EQ(chosen.micId, c.chosenMic) << c.name;
        EXPECT_EQ(chosen.camId, c.chosenCam) << c.name;
        EXPECT_EQ(session->notice, c.notice) << c.name;
        // Compares for equality, so an unneeded listing fails the row just as a missing one does.
        // With nothing stored there is nothing to look up and no listing is expected.
        EXPECT_EQ(testDeviceProbes() > probes, c.lists) << c.name;
    }
}

// --- Opening ---

TEST_F(CallDevicesTest, AbsentStoredDevicesGiveTheNoticeAndTheDefaults) {
    struct Case {
        bool video;
        QString notice;
    };
    // Both stored ids are absent in both rounds. The voice call reports the microphone, and the
    // video call reports the camera, whose notice takes the one place there is.
    for (const Case &c : {Case{false, kMicMissing}, Case{true, kCamMissing}}) {
        // The phones of the round before are dropped, so each round starts with new ones.
        phones.clear();
        Phone &p = caller();
        p.prefs->setCallMicId(QStringLiteral("unplugged-mic"));
        p.prefs->setCallCamId(QStringLiteral("/dev/video9"));
        place(c.video);
        EXPECT_EQ(p.session()->notice, c.notice);
        EXPECT_EQ(deviceOf(p.session()->micTrack), kTestMicLow);
        // The id stays empty although a microphone is running: it holds a choice in force, and the
        // default is not one.
        EXPECT_EQ(p.session()->micId, std::nullopt);
        EXPECT_EQ(deviceOf(p.session()->camTrack), c.video ? kTestCamRed : QStringLiteral("(none)"));
        EXPECT_TRUE(p.session()->needsPermission);
        EXPECT_FALSE(p.session()->micProblem);
        runSync(p.calls->hangup());
    }
}

TEST_F(CallDevicesTest, AStoredBusyCameraIsRetriedOnceWithTheDefaults) {
    Phone &p = caller();
    p.prefs->setCallCamId(kTestCamBusy);
    const int busy = testDeviceOpenings(kTestCamBusy);
    place(true);
    EXPECT_EQ(deviceOf(p.session()->camTrack), kTestCamRed);
    EXPECT_EQ(deviceOf(p.session()->micTrack), kTestMicLow);
    EXPECT_EQ(p.session()->camId, std::nullopt) << "the system's camera is what runs";
    // Exactly one more opening: the busy camera is tried once, and the retry goes to the defaults
    // instead of trying it again.
    EXPECT_EQ(testDeviceOpenings(kTestCamBusy), busy + 1);
    EXPECT_FALSE(p.session()->notice);
    EXPECT_TRUE(p.session()->camOn);
    // The count may come after the camera has opened, so it is waited for.
    EXPECT_TRUE(waitFor([&] { return p.session()->cameraCount == 4; }));
}

TEST_F(CallDevicesTest, ARefusedCameraIsNotRetriedAndTheCallGoesOnWithoutVideo) {
    Phone &p = caller();
    p.prefs->setCallCamId(kTestCamDenied);
    // Taken before the call to show later that the refusal did not lead to the default camera
    // being opened instead.
    const int red = testDeviceOpenings(kTestCamRed);
    place(true);
    EXPECT_EQ(p.session()->notice, QStringLiteral("Нет доступа к камере — звонок без видео"));
    EXPECT_FALSE(p.session()->camTrack);
    EXPECT_FALSE(p.session()->camOn);
    // The microphone opens alone after the pair failed; a loaded machine takes a while.
    EXPECT_TRUE(waitFor([&] { return deviceOf(p.session()->micTrack) == kTestMicLow; }));
    EXPECT_EQ(testDeviceOpenings(kTestCamRed), red);
    // The peer has to be told that there is no camera, and the call itself must survive the
    // refusal.
    EXPECT_EQ(CallMedia::mediaState(*p.session())["cam"], false);
    EXPECT_EQ(p.phase(), CallPhase::outgoing);
}

TEST_F(CallDevicesTest, WithTheDefaultCameraBusyTheMicrophoneOpensAlone) {
    // No camera is stored here, so there is no other default to fall back on. The busy camera must
    // not cost the call its microphone.
    setTestDefaultBusy(QStringLiteral("videoinput"), true);
    Phone &p = caller();
    place(true);
    EXPECT_EQ(p.session()->notice, QStringLiteral("Камера занята другой программой — звонок без видео"));
    EXPECT_EQ(deviceOf(p.session()->micTrack), kTestMicLow);
    EXPECT_FALSE(p.session()->camTrack);
}

TEST_F(CallDevicesTest, AMicrophoneThatNeverDeliversTimesOutAndIsStopped) {
    // Shortened so that the test need not wait long. The slow hint is due at 300 ms, well before
    // the capture gives up at 1200 ms, which leaves time for it to be seen.
    timings.captureMs = 1200;
    timings.slowHintMs = 300;
    Phone &p = caller();
    p.prefs->setCallMicId(kTestMicSilent);
    // Remembers that the hint was shown at some point, because it is cleared again by the time the
    // opening ends.
    bool slowShown = false;
    QObject::connect(p.calls.get(), &CallManager::changed, [&] {
        slowShown = slowShown || (p.session() && p.session()->slowDevices);
    });
    start(p, false);
    ASSERT_TRUE(waitFor([&] { return opened(p); }));
    EXPECT_TRUE(slowShown);
    EXPECT_FALSE(p.session()->slowDevices);
    // The text speaks of a minute whatever captureMs is set to.
    EXPECT_EQ(p.session()->micProblem, QStringLiteral("Микрофон не ответил за минуту"));
    EXPECT_FALSE(p.session()->micTrack);
    EXPECT_EQ(CallMedia::mediaState(*p.session())["noMic"], true);
    // Giving up on the microphone must also release it. That may take a moment longer, so it is
    // waited for.
    EXPECT_TRUE(waitFor([] { return testDeviceElementsAlive(kTestMicSilent) == 0; }));
    EXPECT_EQ(p.phase(), CallPhase::outgoing);
}

// --- In a call ---

TEST_F(CallDevicesTest, MutingKeepsTheTrackAndSenderAndSilencesThePeer) {
    call(false);
    CallEar bobHears([&] { return bob->engine.audioSink(); });
    // The tone is heard first, so that the silence after muting cannot simply be a connection that
    // never carried sound.
    ASSERT_TRUE(bobHears.hears(440));
    const auto track = alice->session()->micTrack;
    const auto sender = alice->session()->audioSender;
    ASSERT_EQ(sender->track(), track);

    runSync(alice->calls->toggleMic());
    EXPECT_FALSE(alice->session()->micOn);
    // Alice's message is already sent when toggleMic() finishes, so it is read at once, while
    // Bob's flag further down has to be waited for.
    EXPECT_EQ(lastMedia(*alice)["mic"], false);
    EXPECT_TRUE(bobHears.silent());
    EXPECT_TRUE(waitFor([&] { return !bob->session()->peerMic; }));

    runSync(alice->calls->toggleMic());
    EXPECT_EQ(lastMedia(*alice)["mic"], true);
    EXPECT_TRUE(bobHears.hears(440));
    // Muting and unmuting must work on the same track and sender, without a new capture or a
    // replaced track.
    EXPECT_EQ(alice->session()->micTrack, track);
    EXPECT_EQ(alice->session()->audioSender, sender);
    EXPECT_EQ(sender->track(), track);
}

TEST_F(CallDevicesTest, ChoosingAMicrophoneSwitchesTheLiveOneAndTheSystemsTakesItBack) {
    call(false);
    CallEar bobHears([&] { return bob->engine.audioSink(); });
    ASSERT_TRUE(bobHears.hears(440));
    const auto track = alice->session()->micTrack;
    const QString id = track->id();
    // Bob falls silent, so that Alice's 660 Hz is no echo of his.
    runSync(bob->calls->toggleMic());

    runSync(alice->calls->selectMic(kTestMicHigh));
    EXPECT_EQ(alice->prefs->callMicId(), kTestMicHigh);
    EXPECT_EQ(alice->session()->micId, kTestMicHigh);
    EXPECT_FALSE(alice->session()->micBusy);
    EXPECT_TRUE(bobHears.hears(660));
    // The object and its id are both unchanged: the device is exchanged behind the track, so the
    // sender needs no new one.
    EXPECT_EQ(alice->session()->micTrack, track);
    EXPECT_EQ(track->id(), id);
    EXPECT_EQ(alice->session()->audioSender->track(), track);

    // "As in the system" while in a call: back on the default.
    runSync(alice->calls->selectMic(std::nullopt));
    EXPECT_EQ(alice->prefs->callMicId(), std::nullopt);
    EXPECT_EQ(alice->session()->micId, std::nullopt);
    EXPECT_TRUE(bobHears.hears(440));
    EXPECT_EQ(alice->session()->micTrack, track);

    // A choice that cannot be opened must leave the running microphone alone, so the default's 440
    // Hz is still heard.
    runSync(alice->calls->selectMic(kTestMicBusy));
    EXPECT_EQ(alice->session()->notice, QStringLiteral("Микрофон занят другой программой — остался прежний"));
    EXPECT_TRUE(bobHears.hears(440));
}

TEST_F(CallDevicesTest, ChoosingAMicrophoneWithNoneOpenOpensTheChoice) {
    // Set before the call, so Alice's default fails to open and the call becomes active without
    // her microphone. Bob has a stored choice and does not use the default.
    setTestDefaultBusy(QStringLiteral("audioinput"), true);
    call(false);
    ASSERT_FALSE(alice->session()->micTrack);
    EXPECT_EQ(alice->session()->micProblem, QStringLiteral("Микрофон занят другой программой"));
    setTestDefaultBusy(QStringLiteral("audioinput"), false);
    // Bob speaks at 660 Hz, the tone Alice is about to take, so he is muted first and what he
    // hears can only be hers.
    runSync(bob->calls->toggleMic());

    runSync(alice->calls->selectMic(kTestMicHigh));
    EXPECT_EQ(deviceOf(alice->session()->micTrack), kTestMicHigh);
    EXPECT_FALSE(alice->session()->micProblem);
    EXPECT_TRUE(alice->session()->micOn);
    EXPECT_EQ(lastMedia(*alice)["mic"], true);
    CallEar bobHears([&] { return bob->engine.audioSink(); });
    EXPECT_TRUE(bobHears.hears(660));
}

TEST_F(CallDevicesTest, ChoosingAndFlippingCamerasChangeThePeersPicture) {
    call(true);
    // The red picture has to arrive first, so that the blue one after the flip is a real change.
    ASSERT_TRUE(waitFor([&] { return shows(*bob, kTestRed); }));

    // A flip from the system's camera goes to the next one and is not stored.
    runSync(alice->calls->flipCamera());
    EXPECT_TRUE(waitFor([&] { return shows(*bob, kTestBlue); }));
    EXPECT_EQ(alice->session()->camId, kTestCamBlue);
    // A flip changes the session's camera only, while selectCamera() below changes the stored
    // choice as well.
    EXPECT_EQ(alice->prefs->callCamId(), std::nullopt);

    runSync(alice->calls->selectCamera(kTestCamRed));
    EXPECT_TRUE(waitFor([&] { return shows(*bob, kTestRed); }));
    EXPECT_EQ(alice->prefs->callCamId(), kTestCamRed);
    EXPECT_FALSE(alice->session()->camBusy);
    // The sender must carry the session's present track, or the preview and the peer would show
    // different cameras.
    EXPECT_EQ(alice->session()->videoSender->track(), alice->session()->camTrack);
    // The preview follows the new track with its first frame, which need not
    // have come before the peer's.
    EXPECT_TRUE(waitFor([&] { return !alice->calls->localRenderer().frame().isNull(); }));

    // Held to show that a refused choice leaves the old camera running: the same track, not
    // stopped, with its red picture still reaching Bob.
    const auto kept = alice->session()->camTrack;
    runSync(alice->calls->selectCamera(kTestCamDenied));
    EXPECT_EQ(alice->session()->notice, QStringLiteral("Нет доступа к камере — осталась прежняя"));
    EXPECT_EQ(alice->session()->camTrack, kept);
    EXPECT_FALSE(kept->isStopped());
    EXPECT_TRUE(waitFor([&] { return shows(*bob, kTestRed); }));
}

TEST_F(CallDevicesTest, TurningTheCameraOffKeepsTheTrackAndSendsBlack) {
    call(true);
    ASSERT_TRUE(waitFor([&] { return shows(*bob, kTestRed); }));
    const auto track = alice->session()->camTrack;

    runSync(alice->calls->toggleCam());
    EXPECT_FALSE(alice->session()->camOn);
    EXPECT_EQ(alice->session()->camTrack, track);
    // Disabled but not stopped: the track goes on sending, in black, and the button can enable it
    // again without opening the camera anew.
    EXPECT_FALSE(track->isEnabled());
    EXPECT_FALSE(track->isStopped());
    // The peer is told of the change and hides the picture. The black frames are checked
    // separately, as they come with the video and not from this flag.
    EXPECT_TRUE(waitFor([&] { return bob->session()->peerCam == false && !bob->session()->showRemoteVideo; }));
    EXPECT_TRUE(waitFor([&] { return shows(*bob, kBlack); }));

    runSync(alice->calls->toggleCam());
    EXPECT_TRUE(alice->session()->camOn);
    EXPECT_EQ(alice->session()->camTrack, track);
    EXPECT_TRUE(waitFor([&] { return bob->session()->peerCam == true && bob->session()->showRemoteVideo; }));
    EXPECT_TRUE(waitFor([&] { return shows(*bob, kTestRed); }));
}

TEST_F(CallDevicesTest, ACameraChosenWhileOffIsTheOneTheCameraButtonTurnsOn) {
    call(true);
    ASSERT_TRUE(waitFor([&] { return shows(*bob, kTestRed); }));
    runSync(alice->calls->toggleCam());

    runSync(alice->calls->selectCamera(kTestCamBlue));
    EXPECT_EQ(alice->prefs->callCamId(), kTestCamBlue);
    EXPECT_FALSE(alice->session()->camOn) << "choosing does not turn the camera on";
    EXPECT_FALSE(alice->session()->camTrack->isEnabled());
    // The media state must not announce a camera because one was chosen while the camera was off.
    EXPECT_EQ(lastMedia(*alice)["cam"], false);

    runSync(alice->calls->toggleCam());
    // Read only after the button, because choosing another camera may have replaced the track.
    const auto track = alice->session()->camTrack;
    EXPECT_TRUE(alice->session()->camOn);
    EXPECT_EQ(deviceOf(track), kTestCamBlue);
    EXPECT_EQ(alice->session()->camId, kTestCamBlue);
    EXPECT_TRUE(track->isEnabled());
    EXPECT_EQ(alice->session()->videoSender->track(), track);
    EXPECT_EQ(lastMedia(*alice)["cam"], true);
}

TEST_F(CallDevicesTest, ACameraThatCannotBeHadKeepsTheCurrentOneAndSaysSoInPassing) {
    call(true);
    QStringList said;
    // Collects the passing messages, so that their number is checked along with their text: one
    // for each failed attempt.
    QObject::connect(alice->calls.get(), &CallManager::message, [&](const QString &text) { said.append(text); });
    const QString busy = QStringLiteral("Камера занята другой программой — осталась прежняя");
    const auto kept = alice->session()->camTrack;

    // In a live switch, and when the camera button opens a busy choice.
    runSync(alice->calls->selectCamera(kTestCamBusy));
    EXPECT_EQ(alice->session()->camTrack, kept);
    EXPECT_FALSE(kept->isStopped());
    // Still empty, because the system's camera goes on running and the failed choice does not
    // become the session's.
    EXPECT_EQ(alice->session()->camId, std::nullopt);
    EXPECT_EQ(alice->session()->notice, busy);
    EXPECT_EQ(said, QStringList{busy});

    // Off, then a busy choice, then on. Together these steps may add only one message, and the
    // camera stays off because the one asked for could not be opened.
    runSync(alice->calls->toggleCam());
    runSync(alice->calls->selectCamera(kTestCamBusy));
    runSync(alice->calls->toggleCam());
    EXPECT_EQ(alice->session()->camTrack, kept);
    EXPECT_FALSE(alice->session()->camOn) << "the camera kept off does not go on instead";
    EXPECT_FALSE(kept->isEnabled());
    EXPECT_EQ(said, (QStringList{busy, busy}));
}

TEST_F(CallDevicesTest, ACameraThatIsGoneKeepsTheCurrentOneAndIsNotStored) {
    call(true);
    // Blue is made the current camera first. Red is the default, so a wrong fall back to the
    // default would show.
    runSync(alice->calls->selectCamera(kTestCamBlue));
    const auto kept = alice->session()->camTrack;
    ASSERT_EQ(deviceOf(kept), kTestCamBlue);
    QStringList said;
    QObject::connect(alice->calls.get(), &CallManager::message, [&](const QString &text) { said.append(text); });

    runSync(alice->calls->selectCamera(QStringLiteral("tazu-test-cam-unplugged")));
    const QString gone = QStringLiteral("Камера не найдена — осталась прежняя");
    EXPECT_EQ(alice->session()->camTrack, kept) << "not the system's camera in its place";
    EXPECT_FALSE(kept->isStopped());
    EXPECT_EQ(alice->session()->camId, kTestCamBlue);
    EXPECT_EQ(alice->session()->notice, gone);
    EXPECT_EQ(said, QStringList{gone});
    // The stored choice is still the earlier blue one: the missing id has not replaced it.
    EXPECT_EQ(alice->prefs->callCamId(), kTestCamBlue);
    EXPECT_TRUE(waitFor([&] { return shows(*bob, kTestBlue); }));
}

TEST_F(CallDevicesTest, TurningTheCameraOffWhileItSwitchesKeepsItOff) {
    call(true);
    // Holding the openings keeps the switch below unfinished, so that the camera can be turned off
    // in the middle of it.
    holdTestDeviceOpenings(true);
    // The task is started but not waited for. It runs up to the held opening, which is why camBusy
    // can be checked right after.
    QCoro::Task<void> switching = alice->calls->selectCamera(kTestCamBlue);
    ASSERT_TRUE(alice->session()->camBusy);
    runSync(alice->calls->toggleCam());
    // Released before the task is waited for, since the switch cannot finish while openings are
    // held.
    holdTestDeviceOpenings(false);
    runSync(std::move(switching));

    const auto track = alice->session()->camTrack;
    EXPECT_FALSE(alice->session()->camOn);
    // The switch still completes, but the new track must take over the off state set meanwhile,
    // not the state from when the switch began.
    EXPECT_EQ(deviceOf(track), kTestCamBlue) << "the chosen camera waits for the button";
    EXPECT_FALSE(track->isEnabled());
    EXPECT_EQ(lastMedia(*alice)["cam"], false);
    EXPECT_FALSE(alice->session()->camBusy);
}

TEST_F(CallDevicesTest, TheCameraButtonOpensACameraInAVoiceCall) {
    call(false);
    ASSERT_FALSE(alice->session()->camTrack);
    // A voice call has not counted the cameras. The count is filled in after the button has opened
    // one.
    EXPECT_EQ(alice->session()->cameraCount, 0);

    runSync(alice->calls->toggleCam());
    EXPECT_EQ(deviceOf(alice->session()->camTrack), kTestCamRed);
    EXPECT_TRUE(alice->session()->camOn);
    EXPECT_FALSE(alice->session()->camBusy);
    EXPECT_FALSE(alice->session()->notice);
    EXPECT_EQ(lastMedia(*alice)["cam"], true);
    EXPECT_TRUE(waitFor([&] { return alice->session()->cameraCount == 4; }));
    // The call began without video, so this shows that a camera added later reaches the peer as
    // well.
    EXPECT_TRUE(waitFor([&] { return shows(*bob, kTestRed); }));
}

TEST_F(CallDevicesTest, TheOutputChoiceMovesTheReceivedToneAndTheSystemsBringsItBack) {
    call(false);
    CallEar atDefault([&] { return alice->engine.audioSink(); });
    ASSERT_TRUE(atDefault.hears(660));

    runSync(alice->calls->selectOutput(kTestOutput));
    EXPECT_EQ(alice->calls->outputId(), kTestOutput);
    // Listens at the chosen output, while atDefault is kept for the way back to the system's.
    CallEar atOutput([] { return testOutputSink(); });
    EXPECT_TRUE(atOutput.hears(660));

    runSync(alice->calls->selectOutput(std::nullopt));
    EXPECT_EQ(alice->calls->outputId(), std::nullopt);
    EXPECT_TRUE(atDefault.hears(660));
}

TEST_F(CallDevicesTest, AnOutputClearedBetweenCallsLeavesTheNextOnTheDefault) {
    alice = &phone(kAlice, 11);
    bob = &phone(kBob, 21);
    bob->prefs->setCallMicId(kTestMicHigh);
    // The steps of call() are written out here because Alice's output has to be stored before the
    // call starts.
    alice->prefs->setCallOutId(kTestOutput);
    start(*alice, false);
    ASSERT_TRUE(waitFor([&] { return phaseIs(*bob, CallPhase::incoming); }));
    runSync(bob->calls->accept());
    CallEar atOutput([] { return testOutputSink(); });
    ASSERT_TRUE(atOutput.hears(660));
    runSync(alice->calls->hangup());
    // Both sides must have ended before the same two phones can start the next call.
    ASSERT_TRUE(waitFor([&] { return phaseIs(*alice, CallPhase::ended) && phaseIs(*bob, CallPhase::ended); }));

    // As the settings would, outside a call.
    alice->prefs->setCallOutId(std::nullopt);
    // The output was cleared in the preferences alone, without selectOutput(). The second call has
    // to read the choice again and not go on with the first call's output.
    start(*alice, false);
    ASSERT_TRUE(waitFor([&] { return phaseIs(*bob, CallPhase::incoming); }));
    runSync(bob->calls->accept());
    CallEar atDefault([&] { return alice->engine.audioSink(); });
    EXPECT_TRUE(atDefault.hears(660));
}

TEST_F(CallDevicesTest, ThePanelListsTheDevicesWithTheirLabelsAsTheyAre) {
    Phone &p = caller();
    // The list is asked for without a call having been placed.
    const CallDeviceList listed = runSync(p.calls->devices());
    EXPECT_FALSE(listed.problem);
    // The id, kind and label are compared together, so a changed label fails. Other devices may be
    // in the list besides these.
    EXPECT_TRUE(listed.devices.contains(RtcDevice{kTestMicHigh, QStringLiteral("audioinput"), kTestMicHighLabel}));
    EXPECT_TRUE(listed.devices.contains(RtcDevice{kTestCamBlue, QStringLiteral("videoinput"), kTestCamBlueLabel}));
    EXPECT_TRUE(listed.devices.contains(RtcDevice{kTestOutput, QStringLiteral("audiooutput"), kTestOutputLabel}));
}

} // namespace
} // namespace tazu::test
