/*
 * Starts GStreamer once per process and builds peer connections, local tracks and captured streams
 * on it. The coroutines that need it pass through _ready, which waits for the start, checks the
 * required elements and makes the audio output that connections, echo cancelling and output
 * routing share. Device calls that may block run on a worker, and their result comes back to the
 * waiting coroutine. The engine may be destroyed during such a wait, so a watch of _alive is taken
 * before it and checked before members are touched again.
 */
#include "app/rtc/rtc_engine.h"

#include "app/rtc/ice_servers.h"
#include "app/rtc/rtc_audio_output.h"
#include "app/rtc/rtc_devices.h"
#include "app/rtc/rtc_display.h"
#include "app/rtc/rtc_media_track.h"
#include "app/rtc/rtc_native.h"
#include "app/rtc/rtc_peer_connection.h"
#include "util/completer.h"
#include "util/detached.h"
#include "util/error.h"
#include "util/on_worker.h"
#include "util/with_timeout.h"

#include <gst/gst.h>

#include <QTimer>
#include <QUuid>

namespace tazu {

namespace {

// A camera is asked for full HD at 30 fps and taken at less.
constexpr const char *kCameraShape =
    "video/x-raw,width=1920,height=1080,framerate=30/1;video/x-raw,width=[1,1920],height=[1,1080],framerate=[1/1,30/1]";

const QString kCaptureTimeout = QStringLiteral("TimeoutError: The device gave no frame in time");
const QString kEngineGone = QStringLiteral("соединения уже закрыты");

// The elements a data-only or media connection needs, and their plugins.
constexpr const char *kRequiredElements[] = {"webrtcbin", "nicesrc", "dtlsenc", "srtpenc", "sctpenc"};

QCoro::Task<void> startGstreamer(Completer<void> ready) {
    // The first registry scan of a machine takes seconds.
    const bool started = co_await onWorker<bool>([] { return gst_init_check(nullptr, nullptr, nullptr) != FALSE; });
    if (started) {
        ready.complete();
    } else {
        ready.fail(std::make_exception_ptr(StateError(QStringLiteral("GStreamer не запускается"))));
    }
}

// The first caller launches the start and later ones wait on the same completer. The flag is never
// set back, so a failed start is not tried again in this process. The start runs detached, so a
// caller that gives up does not stop it for the others.
QCoro::Task<void> gstreamerReady() {
    static Completer<void> ready;
    static bool starting = false;
    if (!starting) {
        starting = true;
        startDetached(startGstreamer(ready), QStringLiteral("GStreamer"));
    }
    co_await ready;
}

void requireElements() {
    for (const char *name : kRequiredElements) {
        GstElementFactory *factory = gst_element_factory_find(name);
        if (factory == nullptr) {
            throw StateError(QStringLiteral("Нет элемента GStreamer «%1»").arg(QLatin1String(name)));
        }
        // The lookup returns a reference; only the factory's presence matters, so it is let go at
        // once.
        gst_object_unref(factory);
    }
}

// After a wait: an engine destroyed meanwhile fails the caller, and a device
// opened for it is dropped.
void requireAlive(const std::shared_ptr<const bool> &alive, GstElement *opened = nullptr) {
    if (*alive) {
        return;
    }
    if (opened != nullptr) {
        // A fresh element is floating. Sinking makes that reference ours, and the unref then frees
        // it.
        gst_object_unref(gst_object_ref_sink(opened));
    }
    throw StateError(kEngineGone);
}

// An opened input, let go with its holder unless a track takes it: one that
// opens after its capture gave up is dropped so.
struct HeldInput {
    std::shared_ptr<GstElement> element;
    QString deviceId;
};

// Runs on the worker. The floating reference becomes an owned one right here, so a result nobody
// picks up is still released with its last holder.
HeldInput openHeld(const QString &kind, const std::optional<QString> &deviceId) {
    const rtc::OpenedDevice opened = rtc::openInput(kind, deviceId);
    return {std::shared_ptr<GstElement>(GST_ELEMENT(gst_object_ref_sink(opened.element)),
                                        [](GstElement *element) { gst_object_unref(element); }),
            opened.deviceId};
}

// Opens an input on a worker. Listing the devices may hang on the system's
// side, so the wait ends at the capture's deadline all the same.
QCoro::Task<HeldInput> openWithin(QString kind, std::optional<QString> deviceId, QDeadlineTimer deadline) {
    // The lambda copies its arguments because the worker may go on after this coroutine has timed
    // out and gone.
    QCoro::Task<HeldInput> opening = onWorker<HeldInput>([kind, deviceId] { return openHeld(kind, deviceId); });
    if (deadline.isForever()) {
        co_return co_await std::move(opening);
    }
    // Spends what is left of one shared limit: with 5000 ms in all and 1200 already used, this
    // open gets 3800. An expired deadline gives 0, never a negative wait.
    const auto left = std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime()));
    std::optional<HeldInput> opened = co_await firstOfWithTimeout(std::move(opening), left);
    if (!opened) {
        throw StateError(kCaptureTimeout);
    }
    co_return std::move(*opened);
}

} // namespace

RtcEngine::RtcEngine() = default;

RtcEngine::RtcEngine(RtcEngineOptions options) : _options(std::move(options)) {}

RtcEngine::~RtcEngine() = default;

// After the wait, the alive check must come before any use of a member. From there to the end
// nothing waits, so two callers resumed one after the other still share a single output.
QCoro::Task<void> RtcEngine::_ready() {
    const std::shared_ptr<const bool> alive = _alive.watch();
    co_await gstreamerReady();
    requireAlive(alive);
    requireElements();
    if (!_output) {
        _output = std::make_shared<rtc::AudioOutput>(_options.audioSink);
    }
}

QCoro::Task<std::shared_ptr<RtcPeerConnection>> RtcEngine::createPeerConnection(Json iceServers) {
    co_await _ready();
    co_return RtcPeerConnection::create(_options, iceConfigOf(iceServers), _output);
}

QCoro::Task<std::shared_ptr<RtcMediaTrack>> RtcEngine::makeTrack(RtcMediaKind kind, QString source) {
    co_await _ready();
    // The launch line is parsed after _ready, since elements cannot be made before GStreamer is
    // initialised.
    co_return co_await makeTrack(kind, rtc::binOf(source.toUtf8()));
}

QCoro::Task<std::shared_ptr<RtcMediaTrack>> RtcEngine::makeTrack(RtcMediaKind kind, _GstElement *source) {
    // The element is taken over before the first wait, so it is released even when the start
    // fails. This reference ends with the coroutine; the track has to hold its own.
    gst_object_ref_sink(source);
    std::unique_ptr<GstElement, decltype(&gst_object_unref)> held(source, gst_object_unref);
    co_await _ready();
    if (kind == RtcMediaKind::audio) {
        _output->prepare();
    }
    co_return RtcMediaTrack::makeLocal(kind, held.get());
}

QCoro::Task<QList<RtcDevice>> RtcEngine::devices() {
    co_await _ready();
    co_return co_await onWorker<QList<RtcDevice>>(&rtc::listDevices);
}

QCoro::Task<std::shared_ptr<RtcMediaTrack>> RtcEngine::_microphone(RtcAudioRequest request, QDeadlineTimer deadline) {
    // The canceller finds the probe, which lives in the output.
    _output->prepare();
    // Taken while the engine is known to exist; the wait on the device below may outlast it, and
    // _output is read again after that.
    const std::shared_ptr<const bool> alive = _alive.watch();
    const HeldInput opened = co_await openWithin(QStringLiteral("audioinput"), request.deviceId, deadline);
    requireAlive(alive);
    // The canceller works on 16-bit samples at a few fixed rates, so the sound is converted to 48
    // kHz mono before it. A request with echo cancelling on and the rest off ends in
    // "echo-cancel=true noise-suppression=false gain-control=false".
    const QByteArray dsp = "audioconvert ! audioresample ! audio/x-raw,rate=48000,channels=1,format=S16LE ! "
                           "webrtcdsp name=canceller probe=" +
                           _output->probeName() + " echo-cancel=" + (request.echoCancellation ? "true" : "false") +
                           " noise-suppression=" + (request.noiseSuppression ? "true" : "false") +
                           " gain-control=" + (request.autoGainControl ? "true" : "false");
    GstElement *processing = rtc::binOf(dsp);
    GstElement *canceller = gst_bin_get_by_name(GST_BIN(processing), "canceller");
    rtc::cancellerOnClockTime(canceller);
    // The lookup by name added a reference; the bin keeps the element.
    gst_object_unref(canceller);
    co_return RtcMediaTrack::makeLocal(RtcMediaKind::audio, opened.element.get(), processing, opened.deviceId);
}

QCoro::Task<std::shared_ptr<RtcMediaTrack>> RtcEngine::_camera(RtcVideoRequest request, QDeadlineTimer deadline) {
    const std::shared_ptr<const bool> alive = _alive.watch();
    const HeldInput opened = co_await openWithin(QStringLiteral("videoinput"), request.deviceId, deadline);
    requireAlive(alive);
    GstElement *shaping = gst_element_factory_make("capsfilter", nullptr);
    GstCaps *caps = gst_caps_from_string(kCameraShape);
    g_object_set(shaping, "caps", caps, nullptr);
    // The filter holds its own reference to the caps, so ours is dropped.
    gst_caps_unref(caps);
    co_return RtcMediaTrack::makeLocal(RtcMediaKind::video, opened.element.get(), shaping, opened.deviceId);
}

// Opens what was asked in turn, microphone, camera, display, and then waits for first frames. An
// exception at any step leaves the stream with no holder but the timer's handler, and both go when
// the coroutine ends.
QCoro::Task<std::shared_ptr<RtcMediaStream>> RtcEngine::capture(RtcCaptureRequest request) {
    auto stream = std::make_shared<RtcMediaStream>(QUuid::createUuid().toString(QUuid::WithoutBraces));
    // A device that never delivers would hold the capture for good: past the
    // limit its tracks end, which fails the wait for their first frames.
    const auto expired = std::make_shared<bool>(false);
    // Lives in the coroutine's frame, so it cannot fire after the capture finished or was
    // abandoned. The handler shares the stream and the flag and does not touch the engine.
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [stream, expired] {
        *expired = true;
        for (const std::shared_ptr<RtcMediaTrack> &track : stream->tracks()) {
            track->end(kCaptureTimeout);
        }
    });
    // The limit works in two ways: the timer ends tracks that already exist, while the deadline
    // bounds a device still opening. A zero or negative limit counts as 0, and no limit leaves the
    // deadline at forever.
    QDeadlineTimer deadline(QDeadlineTimer::Forever);
    if (request.limitMs) {
        limit.start(std::max(0, *request.limitMs));
        deadline.setRemainingTime(std::max(0, *request.limitMs));
    }
    // The timer can fire while a track is still being made and not yet in the stream, so its
    // handler misses that one. Checking the flag after each step catches this case.
    const auto inTime = [&expired] {
        if (*expired) {
            throw StateError(kCaptureTimeout);
        }
    };
    co_await _ready();
    inTime();
    if (request.audio) {
        stream->add(co_await _microphone(*request.audio, deadline));
        inTime();
    }
    if (request.video) {
        stream->add(co_await _camera(*request.video, deadline));
        inTime();
    }
    if (request.display) {
        GstElement *source = rtc::displayElement(request.display->sourceId);
        GstElement *rate = nullptr;
        try {
            // The rate is at least 1: a request for 0 frames gives "framerate=1/1", as 0/1 would
            // mean a variable rate in caps.
            rate = rtc::binOf("videorate ! capsfilter caps=video/x-raw,framerate=" +
                              QByteArray::number(std::max(1, request.display->frameRate)) + "/1");
        } catch (...) {
            // No track owns the source yet, so a failure here has to release it by hand.
            gst_object_unref(gst_object_ref_sink(source));
            throw;
        }
        // Empty when no source was named; displayElement has then chosen the first screen, and
        // watchDisplay has no window to watch.
        const QString shown = request.display->sourceId.value_or(QString());
        const auto track = RtcMediaTrack::makeLocal(RtcMediaKind::video, source, rate, shown);
        rtc::watchDisplay(*track, shown);
        stream->add(track);
    }
    // Tracks of a failed or abandoned capture stop with the stream.
    const QList<std::shared_ptr<RtcMediaTrack>> tracks = stream->tracks();
    // Waiting in turn costs no extra time, because the tracks are already starting side by side.
    // When the limit expires, all of them are ended, so whichever is awaited fails.
    for (const std::shared_ptr<RtcMediaTrack> &track : tracks) {
        co_await track->started();
    }
    inTime();
    co_return stream;
}

QCoro::Task<void> RtcEngine::routeOutput(std::optional<QString> deviceId) {
    co_await _ready();
    // Stays null when no device is named, which sends the sound back to the engine's own sink.
    GstElement *device = nullptr;
    if (deviceId) {
        const std::shared_ptr<const bool> alive = _alive.watch();
        const auto open = [id = *deviceId] { return rtc::openOutput(id, nullptr); };
        device = co_await onWorker<GstElement *>(open);
        if (device == nullptr) {
            throw StateError(QStringLiteral("Нет такого устройства вывода: %1").arg(*deviceId));
        }
        // The null check comes first, so an unknown device is reported as such. If the engine has
        // gone, the opened element is released here, as _output can no longer take it.
        requireAlive(alive, device);
    }
    _output->route(device);
}

QList<RtcDisplaySource> RtcEngine::displaySources() const {
    return rtc::displaySources();
}

QByteArray RtcEngine::echoProbeName() const {
    return _output ? _output->probeName() : QByteArray();
}

_GstElement *RtcEngine::audioSink() const {
    return _output ? _output->sink() : nullptr;
}

} // namespace tazu
