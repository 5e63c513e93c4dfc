/*
 * Tests how an RtcEngine lists, opens, switches, routes and lets go of audio and video devices.
 * The RtcDevices tests run on the installed test devices, whose opening counts and live elements
 * show what the engine really touched, and the RtcPulseDevices tests on a started sound server.
 * Requests go through captured, or through refusal when the error text is what matters, and the
 * tones heard on a call tell which device feeds a track. Holding device openings makes a hang
 * repeatable, so each hold is released before the test waits for the pending call to end.
 */
#include "pad_probes.h"
#include "rtc_test_util.h"

#include "app/rtc/rtc_sender.h"
#include "fixtures/pulse_audio/pulse_audio.h"
#include "fixtures/test_devices/test_devices.h"
#include "support/run_sync.h"
#include "util/error.h"

#include <QElapsedTimer>

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>

namespace tazu::test {
namespace {

// How far ahead of its clock the buffers reaching `sink` were stamped at
// most: what the sink waits before it takes them.
class SinkLead final {
public:
    // The probe gets this object's address, so the object must stay where it is until the
    // destructor has removed the probe.
    explicit SinkLead(GstElement *sink) : _sink(sink), _pad(gst_element_get_static_pad(sink, "sink")) {
        _id = gst_pad_add_probe(_pad, GST_PAD_PROBE_TYPE_BUFFER, onBuffer, this, nullptr);
    }
    // The probe goes before the pad reference, since removing it still needs the pad.
    ~SinkLead() {
        gst_pad_remove_probe(_pad, _id);
        gst_object_unref(_pad);
    }
    // A copy would remove the same probe and drop the same pad reference a second time.
    SinkLead(const SinkLead &) = delete;
    SinkLead &operator=(const SinkLead &) = delete;

    [[nodiscard]] int buffers() const { return _buffers.load(); }
    [[nodiscard]] GstClockTimeDiff most() const { return _most.load(); }

private:
    // Runs on the thread that pushes buffers into the sink while the test reads from its own,
    // hence the atomics.
    static GstPadProbeReturn onBuffer(GstPad *pad, GstPadProbeInfo *info, gpointer data) {
        auto *self = static_cast<SinkLead *>(data);
        // A buffer for which dueAhead gives no value is neither measured nor counted.
        if (const std::optional<GstClockTimeDiff> ahead = dueAhead(pad, info, self->_sink)) {
            self->_most.store(std::max(self->_most.load(), *ahead));
            // Counted after the maximum is stored: a reader that sees the count rise also sees
            // that buffer's lead in most().
            ++self->_buffers;
        }
        return GST_PAD_PROBE_OK;
    }

    // Borrowed without a reference: whoever makes a SinkLead keeps the sink alive for as long.
    GstElement *_sink;
    GstPad *_pad;
    gulong _id = 0;
    std::atomic<int> _buffers = 0;
    // Starts below any real lead, so even a negative first one replaces it. Until a buffer has
    // been counted most() gives this value, which would pass any sensible upper bound; wait for
    // buffers() to rise first.
    std::atomic<GstClockTimeDiff> _most = G_MININT64;
};

// The inter sink of the pipeline that holds `element`.
GstElement *trackSinkOf(GstElement *element) {
    // Takes a reference to the direct parent, given back below; the element must already sit in a
    // bin.
    GstElement *pipeline = GST_ELEMENT(gst_element_get_parent(element));
    // Searches nested bins too, and only the first match is taken.
    GstIterator *sinks = gst_bin_iterate_all_by_element_factory_name(GST_BIN(pipeline), "interaudiosink");
    GValue item = G_VALUE_INIT;
    GstElement *sink = nullptr;
    if (gst_iterator_next(sinks, &item) == GST_ITERATOR_OK) {
        // Holds a reference of its own, so the sink outlives the unset value; the caller has to
        // unref it. With no match the result stays null.
        sink = GST_ELEMENT(g_value_dup_object(&item));
    }
    g_value_unset(&item);
    gst_iterator_free(sinks);
    gst_object_unref(pipeline);
    return sink;
}

// How long the pipeline of `sink` has been playing; zero before.
GstClockTimeDiff playedFor(GstElement *sink) {
    GstState state = GST_STATE_NULL;
    // A zero timeout reads the state as it is now instead of waiting for a change to finish.
    gst_element_get_state(sink, &state, nullptr, 0);
    GstClock *clock = gst_element_get_clock(sink);
    if (state != GST_STATE_PLAYING || clock == nullptr) {
        if (clock != nullptr) {
            gst_object_unref(clock);
        }
        return 0;
    }
    const GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    // Clock time less base time: a pipeline with base time 5 s read at 7 s has played for 2 s.
    return GST_CLOCK_DIFF(gst_element_get_base_time(sink), now);
}

class RtcDevices : public ::testing::Test {
protected:
    void SetUp() override {
        keepPulseAway();
        installTestDevices();
    }

    // What a capture request gives, or its error's text.
    static std::shared_ptr<RtcMediaStream> captured(RtcEngine &engine, const RtcCaptureRequest &request) {
        return runSync(engine.capture(request));
    }
    // An empty string means the capture succeeded; its stream is then dropped here. Exceptions
    // other than TazuError pass through and fail the test.
    static QString refusal(RtcEngine &engine, const RtcCaptureRequest &request) {
        try {
            captured(engine, request);
        } catch (const TazuError &error) {
            return error.message();
        }
        return {};
    }

    // A plain microphone: a tone stays a tone.
    static RtcAudioRequest microphone(std::optional<QString> id) {
        RtcAudioRequest audio;
        // Without an id the engine chooses, which the tests below expect to be the default
        // microphone.
        audio.deviceId = std::move(id);
        audio.echoCancellation = false;
        audio.noiseSuppression = false;
        audio.autoGainControl = false;
        return audio;
    }
};

TEST_F(RtcDevices, TheListIsTheProvidersDevicesAndOpensNone) {
    RtcEngine engine(loopbackOptions());
    const QList<RtcDevice> expected = {
        {kTestMicLow, QStringLiteral("audioinput"), kTestMicLowLabel},
        {kTestMicHigh, QStringLiteral("audioinput"), kTestMicHighLabel},
        {kTestMicBusy, QStringLiteral("audioinput"), kTestMicBusyLabel},
        {kTestMicSilent, QStringLiteral("audioinput"), kTestMicSilentLabel},
        {kTestCamRed, QStringLiteral("videoinput"), kTestCamRedLabel},
        {kTestCamBlue, QStringLiteral("videoinput"), kTestCamBlueLabel},
        {kTestCamBusy, QStringLiteral("videoinput"), kTestCamBusyLabel},
        {kTestCamDenied, QStringLiteral("videoinput"), kTestCamDeniedLabel},
        {kTestOutput, QStringLiteral("audiooutput"), kTestOutputLabel},
    };
    const QList<RtcDevice> first = runSync(engine.devices());
    for (const RtcDevice &device : expected) {
        // Looks for each device instead of comparing whole lists, so further devices in the list
        // do no harm.
        EXPECT_TRUE(first.contains(device)) << device.deviceId.toStdString();
        EXPECT_EQ(testDeviceOpenings(device.deviceId), 0) << device.deviceId.toStdString();
    }
    for (const RtcDevice &device : first) {
        EXPECT_NE(device.deviceId, QStringLiteral("default"));
        EXPECT_NE(device.deviceId, QStringLiteral("communications"));
    }
    EXPECT_EQ(runSync(engine.devices()), first);
}

TEST_F(RtcDevices, ACaptureOpensThePreferredDeviceOrElseTheDefault) {
    RtcEngine engine(loopbackOptions());
    struct Case {
        std::optional<QString> mic;
        std::optional<QString> cam;
        QString micOpened;
        QString camOpened;
    };
    const Case cases[] = {
        {kTestMicHigh, kTestCamBlue, kTestMicHigh, kTestCamBlue},
        {QStringLiteral("unplugged-mic"), QStringLiteral("/dev/video9"), kTestMicLow, kTestCamRed},
        {std::nullopt, std::nullopt, kTestMicLow, kTestCamRed},
    };
    for (const Case &c : cases) {
        // kTestMicLow is opened by two of the rows, so its count is compared with the one just
        // before.
        const int micBefore = testDeviceOpenings(c.micOpened);
        RtcCaptureRequest request;
        request.audio = microphone(c.mic);
        request.video = RtcVideoRequest{c.cam};
        const auto stream = captured(engine, request);
        // Fatal, because the indexes below would run past a shorter list.
        ASSERT_EQ(stream->tracks().size(), 2);
        EXPECT_EQ(stream->tracks()[0]->kind(), RtcMediaKind::audio);
        EXPECT_EQ(stream->tracks()[0]->deviceId(), c.micOpened);
        EXPECT_EQ(stream->tracks()[1]->kind(), RtcMediaKind::video);
        EXPECT_EQ(stream->tracks()[1]->deviceId(), c.camOpened);
        EXPECT_EQ(testDeviceOpenings(c.micOpened), micBefore + 1);
        for (const auto &track : stream->tracks()) {
            track->stop();
        }
    }
}

TEST_F(RtcDevices, TheBusyMicrophoneFailsAsNotReadable) {
    RtcEngine engine(loopbackOptions());
    RtcCaptureRequest request;
    request.audio = microphone(kTestMicBusy);
    // The streamed text comes from a second capture, made only when the check fails.
    EXPECT_TRUE(refusal(engine, request).startsWith(QStringLiteral("NotReadableError: Could not start")))
        << refusal(engine, request).toStdString();
}

TEST_F(RtcDevices, RefusalsReadAsTheirKinds) {
    RtcEngine engine(loopbackOptions());
    RtcCaptureRequest busy;
    busy.video = RtcVideoRequest{kTestCamBusy};
    EXPECT_TRUE(refusal(engine, busy).startsWith(QStringLiteral("NotReadableError: Could not start video")))
        << refusal(engine, busy).toStdString();
    RtcCaptureRequest denied;
    denied.video = RtcVideoRequest{kTestCamDenied};
    EXPECT_TRUE(refusal(engine, denied).startsWith(QStringLiteral("NotAllowedError: "))) << refusal(engine, denied).toStdString();
}

TEST_F(RtcDevices, ACaptureThatGivesNothingWithinItsLimitFailsAndStopsWhatItOpened) {
    RtcEngine engine(loopbackOptions());
    RtcCaptureRequest request;
    request.audio = microphone(kTestMicSilent);
    // The camera is asked for alongside, so the failure must also release a device other than the
    // silent one.
    request.video = RtcVideoRequest{kTestCamBlue};
    request.limitMs = 800;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(refusal(engine, request), QStringLiteral("TimeoutError: The device gave no frame in time"));
    // Shows that the capture waited for its limit; the 100 ms below 800 leave room for timer
    // slack.
    EXPECT_GE(clock.elapsed(), 700);
    EXPECT_TRUE(spin([] {
        return testDeviceElementsAlive(kTestMicSilent) == 0 && testDeviceElementsAlive(kTestCamBlue) == 0;
    }));

    // Within the limit a capture gives its stream as before.
    request.audio = microphone(kTestMicLow);
    // The video request is still set from above, hence two tracks.
    request.limitMs = 10000;
    const auto stream = captured(engine, request);
    EXPECT_EQ(stream->tracks().size(), 2);
    for (const auto &track : stream->tracks()) {
        track->stop();
    }
}

// Listing and opening a device run on a worker and may hang on the system's
// side: the capture fails at its limit all the same, and what opens later
// is dropped.
TEST_F(RtcDevices, ACaptureWhoseDeviceHangsInOpeningFailsAtItsLimit) {
    RtcEngine engine(loopbackOptions());
    (void)runSync(engine.devices());
    for (const QString &id : {kTestMicHigh, kTestCamBlue}) {
        SCOPED_TRACE(id.toStdString());
        RtcCaptureRequest request;
        if (id == kTestMicHigh) {
            request.audio = microphone(id);
        } else {
            request.video = RtcVideoRequest{id};
        }
        request.limitMs = 300;
        const int openings = testDeviceOpenings(id);
        holdTestDeviceOpenings(true);
        // Unset while the capture runs, then empty for success or the error's text; shared because
        // both the coroutine and the test hold it.
        auto outcome = std::make_shared<std::optional<QString>>();
        // Captures nothing and takes all it needs as parameters: those are kept in the coroutine's
        // frame, while captures would live in the lambda object.
        const auto capture = [](RtcEngine &rtc, RtcCaptureRequest asked,
                                std::shared_ptr<std::optional<QString>> said) -> QCoro::Task<void> {
            try {
                for (const auto &track : (co_await rtc.capture(std::move(asked)))->tracks()) {
                    track->stop();
                }
                *said = QString();
            } catch (const TazuError &error) {
                *said = error.message();
            }
        };
        QCoro::Task<void> pending = capture(engine, request, outcome);
        // The openings are still held here, so only the 300 ms limit can end the capture in time.
        const bool endedHeld = spin([&] { return outcome->has_value(); }, 10000);
        // Let go before the wait below, which might otherwise never end if the limit had failed to
        // work.
        holdTestDeviceOpenings(false);
        runSync(std::move(pending));
        EXPECT_TRUE(endedHeld);
        EXPECT_EQ(*outcome, QStringLiteral("TimeoutError: The device gave no frame in time"));
        // The late opening still runs to its end, which raises the count by one, and its element
        // must then disappear.
        EXPECT_TRUE(spin([&] { return testDeviceOpenings(id) == openings + 1 && testDeviceElementsAlive(id) == 0; }));
    }
}

TEST_F(RtcDevices, SwitchingTheInputChangesTheFarToneAndKeepsTheTrackAndSender) {
    RtcPair pair;
    RtcCaptureRequest request;
    request.audio = microphone(kTestMicLow);
    const auto stream = captured(pair.a.engine, request);
    const auto mic = stream->tracks().constFirst();
    const QString id = mic->id();
    const auto sender = pair.a.pc->addTrack(mic);
    runSync(pair.negotiate(pair.a));
    // Hearing the low microphone first proves that the later 660 Hz comes from the switch.
    ASSERT_TRUE(waitTone(pair.b, 440));

    // No negotiation follows: the same sender carries on with the new source.
    runSync(mic->switchInput(kTestMicHigh));
    EXPECT_TRUE(waitTone(pair.b, 660));
    EXPECT_EQ(mic->id(), id);
    EXPECT_EQ(mic->deviceId(), kTestMicHigh);
    EXPECT_EQ(sender->track(), mic);

    // A busy device leaves the microphone as it was.
    EXPECT_THROW(runSync(mic->switchInput(kTestMicBusy)), StateError);
    EXPECT_EQ(mic->deviceId(), kTestMicHigh);
    EXPECT_TRUE(waitTone(pair.b, 660));
    EXPECT_FALSE(mic->isStopped());
}

// A source swapped into a running microphone, and the old one put back
// after a failed switch, is due at the track's present time: the sink takes
// it at once instead of waiting for as long as the track had run.
TEST_F(RtcDevices, ASwitchedInputIsDueAtOnceAtTheTracksSink) {
    RtcEngine engine(loopbackOptions());
    RtcCaptureRequest request;
    request.audio = microphone(kTestMicLow);
    const auto mic = captured(engine, request)->tracks().constFirst();
    GstElement *source = testDeviceElement(kTestMicLow);
    ASSERT_NE(source, nullptr);
    GstElement *sink = trackSinkOf(source);
    gst_object_unref(source);
    ASSERT_NE(sink, nullptr);
    const std::unique_ptr<GstElement, decltype(&gst_object_unref)> heldSink(sink, gst_object_unref);
    // A lead as long as the time the track ran stands out from any jitter.
    constexpr GstClockTimeDiff kRan = 2 * GST_SECOND;
    // A source stamped wrongly would be about 2 s ahead, a right one close to zero; half a second
    // parts the two.
    constexpr GstClockTimeDiff kJitter = 500 * GST_MSECOND;
    ASSERT_TRUE(spin([&] { return playedFor(sink) > kRan; }));

    struct Switch {
        QString device;
        bool taken;
    };
    // The second row fails while kTestMicHigh feeds the track, so it measures the old source put
    // back.
    for (const Switch &attempt : {Switch{kTestMicHigh, true}, Switch{kTestMicBusy, false}}) {
        // Made anew for each attempt, as the maximum never falls.
        SinkLead lead(sink);
        bool taken = true;
        try {
            runSync(mic->switchInput(attempt.device));
        } catch (const StateError &) {
            taken = false;
        }
        EXPECT_EQ(taken, attempt.taken) << attempt.device.toStdString();
        // The old source is gone: what comes now is the one just started.
        const int before = lead.buffers();
        // At least one new buffer is needed, or the check on most() would say nothing about the
        // restarted source.
        ASSERT_TRUE(spin([&] { return lead.buffers() > before; })) << attempt.device.toStdString();
        EXPECT_LT(lead.most(), kJitter) << attempt.device.toStdString();
    }
}

TEST_F(RtcDevices, RoutingMovesTheReceivedToneToTheOutputAndBack) {
    RtcPair pair;
    ASSERT_TRUE(startToneCall(pair));
    runSync(pair.a.engine.routeOutput(kTestOutput));
    ASSERT_TRUE(spin([] { return testOutputSink() != nullptr; }));
    pair.b.tap.reset();
    // heard() keeps the tap it has, so the tap on the new sink is put in place by hand, here and
    // after routing back.
    pair.a.tap = std::make_unique<AudioTap>(testOutputSink());
    EXPECT_TRUE(waitTone(pair.a, 660));

    runSync(pair.a.engine.routeOutput(std::nullopt));
    ASSERT_TRUE(spin([&] { return pair.a.engine.audioSink() != nullptr; }));
    pair.a.tap = std::make_unique<AudioTap>(pair.a.engine.audioSink());
    EXPECT_TRUE(waitTone(pair.a, 660));

    EXPECT_THROW(runSync(pair.a.engine.routeOutput(QStringLiteral("no-such-output"))), StateError);
}

// An engine destroyed while a device is being opened on a worker fails the
// waiting call and drops what the worker opened.
TEST_F(RtcDevices, AnEngineGoneWhileADeviceOpensFailsTheWaitingCall) {
    struct Case {
        const char *name;
        QString device;
        // Plain function pointers, which the lambdas fit because they capture nothing.
        QCoro::Task<void> (*start)(RtcEngine &, QString);
    };
    const Case cases[] = {
        {"microphone", kTestMicHigh,
         [](RtcEngine &engine, QString id) -> QCoro::Task<void> {
             RtcCaptureRequest request;
             request.audio = microphone(std::move(id));
             return awaited(engine.capture(std::move(request)));
         }},
        {"camera", kTestCamBlue,
         [](RtcEngine &engine, QString id) -> QCoro::Task<void> {
             RtcCaptureRequest request;
             request.video = RtcVideoRequest{std::move(id)};
             return awaited(engine.capture(std::move(request)));
         }},
        {"output", kTestOutput,
         [](RtcEngine &engine, QString id) -> QCoro::Task<void> { return engine.routeOutput(std::move(id)); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = std::make_unique<RtcEngine>(loopbackOptions());
        (void)runSync(engine->devices());
        const int openings = testDeviceOpenings(c.device);
        holdTestDeviceOpenings(true);
        // A QCoro task starts running at once, so the call is already under way when the engine
        // goes.
        QCoro::Task<void> pending = c.start(*engine, c.device);
        engine.reset();
        // Only now may the held opening go on, so it ends when the engine is already gone.
        holdTestDeviceOpenings(false);
        EXPECT_THROW(runSync(std::move(pending)), StateError);
        EXPECT_EQ(testDeviceOpenings(c.device), openings + 1);
        EXPECT_TRUE(spin([&] { return testDeviceElementsAlive(c.device) == 0; }));
    }
}

TEST_F(RtcDevices, WithoutX11ThereAreNoDisplaySourcesAndDisplayCaptureIsNotFound) {
    RtcEngine engine(loopbackOptions());
    EXPECT_TRUE(engine.displaySources().isEmpty());
    RtcCaptureRequest request;
    request.display = RtcDisplayRequest{};
    EXPECT_TRUE(refusal(engine, request).startsWith(QStringLiteral("NotFoundError: "))) << refusal(engine, request).toStdString();
}

// A plain TEST without the RtcDevices fixture, whose SetUp would install the test devices.
TEST(RtcPulseDevices, ThePrivateServersDevicesAppear) {
    ASSERT_TRUE(startPulseAudio());
    RtcEngine engine(loopbackOptions());
    const QList<RtcDevice> devices = runSync(engine.devices());
    const auto has = [&](const QString &id, const QString &kind) {
        // A device with an empty label counts as missing.
        return std::any_of(devices.begin(), devices.end(),
                           [&](const RtcDevice &d) { return d.deviceId == id && d.kind == kind && !d.label.isEmpty(); });
    };
    EXPECT_TRUE(has(kPulseSink, QStringLiteral("audiooutput")));
    EXPECT_TRUE(has(kPulseSource, QStringLiteral("audioinput")));
}

TEST(RtcPulseDevices, TheDefaultMicrophoneWithEchoCancellationReachesTheFarSide) {
    ASSERT_TRUE(startPulseAudio());
    RtcPair pair;
    // Echo cancellation on; suppression and gain control would reshape a
    // steady tone.
    RtcAudioRequest audio;
    audio.noiseSuppression = false;
    audio.autoGainControl = false;
    RtcCaptureRequest request;
    // No device id is set, so the engine picks the microphone.
    request.audio = audio;
    const auto stream = runSync(pair.a.engine.capture(request));
    pair.a.pc->addTrack(stream->tracks().constFirst());
    runSync(pair.negotiate(pair.a));
    ASSERT_TRUE(pair.waitConnected());
    EXPECT_TRUE(waitTone(pair.b, kPulseSineHz));
}

} // namespace
} // namespace tazu::test
