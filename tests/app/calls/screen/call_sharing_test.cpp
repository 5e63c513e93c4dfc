// Sharing a window in a call, under Xvfb with the xcb platform: windows of
// the test's own stand in for other programs'.
#include "app/calls/support/call_bus_test.h"
#include "app/calls/call_signal.h"
#include "app/data/qstring_print.h"
#include "app/rtc/rtc_media_track.h"
#include "util/detached.h"
#include "app/rtc/rtc_peer_connection.h"
#include "app/rtc/rtc_sender.h"
#include "fixtures/signal_checks/signal_checks.h"
#include "fixtures/test_devices/test_devices.h"

#include <QGuiApplication>
#include <QPainter>
#include <QWidget>

namespace tazu::test {
namespace {

// Opaque ARGB colours, used both to paint the windows and to recognise them in received frames.
constexpr quint32 kRed = 0xffe02020;
constexpr quint32 kBlue = 0xff2040e0;

// A window filled with one colour, so that a single look at a received frame tells which source it
// came from.
class SolidWindow final : public QWidget {
public:
    SolidWindow(quint32 argb, const QString &title, QPoint at) : _colour(QColor::fromRgb(argb)) {
        setWindowTitle(title);
        setGeometry(QRect(at, QSize(480, 270)));
        // Shown from the constructor, but not yet on the screen when it returns; SetUp waits for
        // the exposure.
        show();
    }

    // Follows the id format of the screen sources, built on the native window number. Asking for
    // winId creates the native window if there is none yet.
    [[nodiscard]] QString sourceId() const { return QStringLiteral("window:%1").arg(winId()); }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), _colour); }

private:
    QColor _colour;
};

// Alice as a bare connection of the adapter with audio only: it offers,
// takes the answer, candidates and reoffers, and counts the video tracks.
class BarePeer final : public QObject {
public:
    BarePeer(CallBus &bus, RtcEngine &engine) : _bus(bus) {
        pc = runSync(engine.createPeerConnection(Json::array()));
        // Audio is the only media in the first offer, which leaves the other side without a video
        // sender until it shares something.
        pc->addTransceiver(RtcMediaKind::audio);
        QObject::connect(pc.get(), &RtcPeerConnection::iceCandidate, this, [this](const RtcIceCandidate &c) {
            Json candidate = Json::object();
            candidate["candidate"] = c.candidate.toStdString();
            // A missing field is sent as an explicit null, so the key is present either way.
            candidate["sdpMid"] = c.sdpMid ? Json(c.sdpMid->toStdString()) : Json(nullptr);
            candidate["sdpMLineIndex"] = c.sdpMLineIndex ? Json(*c.sdpMLineIndex) : Json(nullptr);
            // Held until the answer, as the callee knows no call before it.
            _held.append(candidate);
            // Candidates always pass through the held list, even after the answer, so there is one
            // sending path and their order is kept.
            if (_answered) {
                sendHeld();
            }
        });
        QObject::connect(pc.get(), &RtcPeerConnection::track, this,
                         [this](const std::shared_ptr<RtcMediaTrack> &track, const std::shared_ptr<RtcMediaStream> &) {
                             if (track->kind() == RtcMediaKind::video) {
                                 videoTracks += 1;
                             }
                         });
        // Frames to Alice come here instead.
        bus.drop = [this](const BusFrame &frame) {
            if (frame.toUser != kAlice) {
                return false;
            }
            // The bus calls this hook synchronously, but handling a frame has to await the
            // connection, so the work goes on detached. Returning true then tells the bus that the
            // frame is taken, and it never reaches the manager of Alice's phone.
            startDetached(take(CallSignal::fromJson(frame.json())), QStringLiteral("bare"));
            return true;
        };
    }

    void offer() {
        const RtcSessionDescription offer = runSync(pc->createOffer(RtcOfferOptions{}));
        // Setting the local description lets candidate gathering begin, so candidates may turn up
        // before the offer below is sent; they wait in the held list.
        runSync(pc->setLocalDescription(offer));
        Json data = Json::object();
        data["sdp"] = offer.sdp.toStdString();
        data["video"] = false;
        send(QStringLiteral("offer"), data);
    }

    void send(const QString &kind, Json data) {
        const Json json = CallSignal(kind, callId, std::move(data), QDateTime::currentMSecsSinceEpoch()).toJson();
        // Goes straight to deliver, past the bus's hooks and its list of sent frames. The frame
        // claims to come from Alice's device 11 and names no target device, so every device of Bob
        // gets it.
        _bus.deliver(BusFrame{kChat, kAlice, 11, kBob, std::nullopt, std::nullopt, QByteArray::fromStdString(json.dump())});
    }

    void sendHeld() {
        // The list is emptied before anything is sent, so a candidate is sent once and one that
        // arrives during the loop lands in the fresh list.
        for (const Json &candidate : std::exchange(_held, {})) {
            Json data = Json::object();
            data["c"] = candidate;
            send(QStringLiteral("ice"), data);
        }
    }

    // Takes the signal by value because the coroutine is suspended in the middle and still needs
    // it after the caller's frame is gone.
    QCoro::Task<void> take(CallSignal signal) {
        const auto sdp = signal.data().find("sdp");
        if (signal.kind() == QLatin1String("answer") && sdp != signal.data().end()) {
            const RtcSessionDescription answer{QStringLiteral("answer"), QString::fromStdString(sdp->get<std::string>())};
            co_await pc->setRemoteDescription(answer);
            // Set only after the answer has been applied. From here on new candidates leave at
            // once, and the call below sends those gathered so far.
            _answered = true;
            sendHeld();
        } else if (signal.kind() == QLatin1String("reoffer") && sdp != signal.data().end()) {
            const RtcSessionDescription offer{QStringLiteral("offer"), QString::fromStdString(sdp->get<std::string>())};
            co_await pc->setRemoteDescription(offer);
            const RtcSessionDescription answer = co_await pc->createAnswer();
            co_await pc->setLocalDescription(answer);
            Json data = Json::object();
            data["sdp"] = answer.sdp.toStdString();
            send(QStringLiteral("reanswer"), data);
            // Counted last, so a test that sees the number rise knows that the new answer has
            // already been sent.
            reoffers += 1;
        } else if (signal.kind() == QLatin1String("ice")) {
            const Json &c = signal.data()["c"];
            pc->addIceCandidate(RtcIceCandidate{QString::fromStdString(c["candidate"].get<std::string>()),
                                                QString::fromStdString(c["sdpMid"].get<std::string>()),
                                                c["sdpMLineIndex"].get<int>()});
        }
    }

    const QString callId = QStringLiteral("bare-call");
    std::shared_ptr<RtcPeerConnection> pc;
    int reoffers = 0;
    int videoTracks = 0;

private:
    CallBus &_bus;
    QList<Json> _held;
    bool _answered = false;
};

class CallSharingTest : public CallBusTest {
protected:
    // A failed check here is fatal and keeps the test body from running, which matters because the
    // window tests need real X11 windows.
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        CallBusTest::SetUp();
        red = std::make_unique<SolidWindow>(kRed, QStringLiteral("Красное <b>окно</b>"), QPoint(0, 0));
        // The red window is 480 pixels wide and starts at 0, so a start at 500 leaves a gap of 20
        // and neither window covers the other.
        blue = std::make_unique<SolidWindow>(kBlue, QStringLiteral("Синее окно"), QPoint(500, 0));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(red.get()));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(blue.get()));
        QTest::qWait(300);
    }

    void connect() { connectCall(alice, bob); }

    static bool shows(const Phone &p, quint32 argb) { return showsColour(p.calls->remoteRenderer().frame(), argb); }

    // Builds a whole encoding, so comparing it checks the fields that stay the same as well as the
    // bitrate and frame rate.
    static RtcEncoding limits(int bitrate, double fps) { return RtcEncoding{true, bitrate, fps, 1.0, QStringLiteral("low")}; }

    std::unique_ptr<SolidWindow> red;
    std::unique_ptr<SolidWindow> blue;
    Phone *alice = nullptr;
    Phone *bob = nullptr;
};

TEST_F(CallSharingTest, OfferedWithTheTestsWindowsAmongTheSources) {
    EXPECT_TRUE(CallManager::canShareScreen());
    EXPECT_TRUE(CallManager::picksScreenSource());
    Phone &p = phone(kAlice, 11);
    QStringList ids;
    for (const RtcDisplaySource &source : p.calls->screenSources()) {
        ids.append(source.id);
        if (source.id == red->sourceId()) {
            // The title holds markup on purpose: the name must come through as plain text, with
            // the tags neither removed nor escaped.
            EXPECT_EQ(source.name, QStringLiteral("Красное <b>окно</b>"));
            ASSERT_TRUE(source.thumbnail);
            // The 480 by 270 window is scaled down by a third with its proportions kept: 480 * 2 /
            // 3 = 320 and 270 * 2 / 3 = 180.
            EXPECT_EQ(source.thumbnail->size(), QSize(320, 180));
        }
    }
    EXPECT_TRUE(ids.contains(red->sourceId())) << ids.join(u',').toStdString();
    EXPECT_TRUE(ids.contains(blue->sourceId())) << ids.join(u',').toStdString();
}

TEST_F(CallSharingTest, ASharedWindowReachesThePeerAndStoppingBringsTheCameraBack) {
    connect();
    // Waits for the camera picture first. Otherwise the later change to blue would not show that
    // the screen replaced the camera. The blue window is shared because the camera's test picture
    // is red.
    ASSERT_TRUE(waitFor([&] { return alice->session()->camOn && shows(*bob, kTestRed); }));
    runSync(alice->calls->startScreen(blue->sourceId()));
    EXPECT_FALSE(alice->session()->screenStarting);
    EXPECT_FALSE(alice->session()->notice);
    ASSERT_TRUE(alice->session()->sharing);
    EXPECT_EQ(CallMedia::mediaState(*alice->session())["screen"], true);
    // A shared screen gets fewer frames and keeps its resolution, so that text stays readable; the
    // camera below gets 30 frames and keeps its frame rate instead.
    EXPECT_EQ(alice->session()->videoSender->parameters().encodings, QList<RtcEncoding>{limits(3'000'000, 15.0)});
    EXPECT_EQ(alice->session()->videoSender->parameters().degradation, RtcDegradation::maintainResolution);
    EXPECT_TRUE(waitFor([&] { return bob->session()->peerScreen && bob->session()->showRemoteVideo; }));
    // The peer must still count the camera as on while the screen is shown, since sharing only
    // borrows the video sender.
    EXPECT_EQ(bob->session()->peerCam, true);
    EXPECT_TRUE(waitFor([&] { return shows(*bob, kBlue); }));

    alice->calls->stopScreen();
    // Checked with no wait: stopping takes effect on the own side before stopScreen returns, and
    // only the peer's view needs time.
    EXPECT_FALSE(alice->session()->sharing);
    EXPECT_FALSE(alice->session()->screenStream);
    EXPECT_EQ(alice->session()->videoSender->parameters().encodings, QList<RtcEncoding>{limits(4'000'000, 30.0)});
    EXPECT_EQ(alice->session()->videoSender->parameters().degradation, RtcDegradation::maintainFramerate);
    EXPECT_TRUE(waitFor([&] { return !bob->session()->peerScreen; }));
    EXPECT_TRUE(waitFor([&] { return shows(*bob, kTestRed); }));
    // The sender carries the original camera track again, not a newly opened one.
    EXPECT_EQ(alice->session()->videoSender->track(), alice->session()->camTrack);
}

TEST_F(CallSharingTest, SharingToAnAudioOnlyPeerAddsAVideoSenderAndRenegotiatesIt) {
    bob = &phone(kBob, 21);
    // Alice's device is on the bus so that Bob can address it; its manager hears nothing.
    alice = &phone(kAlice, 11);
    // Runs on the engine of Alice's phone and takes over the bus's drop hook, so it is made after
    // the phone and before any frame is expected.
    BarePeer bare(bus, alice->engine);
    bare.offer();
    ASSERT_TRUE(waitFor([&] { return phaseIs(*bob, CallPhase::incoming); }));
    runSync(bob->calls->accept(false));
    ASSERT_TRUE(waitFor([&] { return phaseIs(*bob, CallPhase::active); }));
    // Confirms the starting point: with no video sender to reuse, sharing has to add one and
    // negotiate again.
    EXPECT_FALSE(bob->session()->videoSender);

    runSync(bob->calls->startScreen(red->sourceId()));
    ASSERT_TRUE(bob->session()->sharing);
    ASSERT_TRUE(bob->session()->videoSender);
    // Both ends must be done: the bare side has sent its new answer, and Bob has applied it and
    // cleared his renegotiation.
    EXPECT_TRUE(waitFor([&] { return bare.reoffers == 1 && !bob->session()->renegotiation; }));
    EXPECT_EQ(bob->session()->videoSender->parameters().encodings, QList<RtcEncoding>{limits(3'000'000, 15.0)});
    EXPECT_EQ(bare.videoTracks, 1);
    // The screen really leaves the answering side.
    EXPECT_TRUE(waitFor([&] { return runSync(bare.pc->stats()).video.bytesIn > 0; }));
    runSync(bob->calls->hangup());
}

TEST_F(CallSharingTest, AnUnknownSourceShowsTheNotice) {
    connect();
    // The id has the right form but belongs to none of the test's windows, so the failure comes
    // from opening the source and not from reading the id.
    runSync(alice->calls->startScreen(QStringLiteral("window:1")));
    EXPECT_EQ(alice->session()->notice, QStringLiteral("Экран не показался"));
    EXPECT_FALSE(alice->session()->screenStarting);
    EXPECT_FALSE(alice->session()->sharing);
    // A failed share must leave the call itself running.
    EXPECT_TRUE(phaseIs(*alice, CallPhase::active));
}

} // namespace
} // namespace tazu::test
