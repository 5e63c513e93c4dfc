#include "app/rtc/rtc_engine.h"

#include "app/rtc/ice_servers.h"
#include "app/rtc/rtc_audio_output.h"
#include "app/rtc/rtc_media_track.h"
#include "app/rtc/rtc_native.h"
#include "app/rtc/rtc_peer_connection.h"
#include "util/completer.h"
#include "util/detached.h"
#include "util/error.h"
#include "util/on_worker.h"

#include <gst/gst.h>

namespace tazu {

namespace {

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
        gst_object_unref(factory);
    }
}

} // namespace

RtcEngine::RtcEngine() = default;

RtcEngine::RtcEngine(RtcEngineOptions options) : _options(std::move(options)) {}

QCoro::Task<void> RtcEngine::_ready() {
    co_await gstreamerReady();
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
    co_return co_await makeTrack(kind, rtc::binOf(source.toUtf8()));
}

QCoro::Task<std::shared_ptr<RtcMediaTrack>> RtcEngine::makeTrack(RtcMediaKind kind, _GstElement *source) {
    gst_object_ref_sink(source);
    std::unique_ptr<GstElement, decltype(&gst_object_unref)> held(source, gst_object_unref);
    co_await _ready();
    if (kind == RtcMediaKind::audio) {
        _output->start();
    }
    co_return RtcMediaTrack::makeLocal(kind, held.get());
}

QByteArray RtcEngine::echoProbeName() const {
    return _output ? _output->probeName() : QByteArray();
}

_GstElement *RtcEngine::audioSink() const {
    return _output ? _output->sink() : nullptr;
}

} // namespace tazu
