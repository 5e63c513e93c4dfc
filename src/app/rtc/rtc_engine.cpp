#include "app/rtc/rtc_engine.h"

#include "app/rtc/ice_servers.h"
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

QCoro::Task<std::shared_ptr<RtcPeerConnection>> RtcEngine::createPeerConnection(Json iceServers) {
    const RtcEngineOptions options = _options;
    co_await gstreamerReady();
    requireElements();
    co_return RtcPeerConnection::create(options, iceConfigOf(iceServers));
}

} // namespace tazu
