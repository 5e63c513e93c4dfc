/*
 * Opens a capture of the requested kinds and at once stops each track, then disposes of the
 * stream; listing devices goes straight to the engine.
 */
#include "app/rtc/call_device_access.h"

#include "app/rtc/rtc_engine.h"
#include "app/rtc/rtc_media_track.h"

namespace tazu {

QCoro::Task<void> RtcDeviceAccess::probe(bool audio, bool video) {
    RtcCaptureRequest request;
    if (audio) {
        request.audio = RtcAudioRequest{};
    }
    if (video) {
        request.video = RtcVideoRequest{};
    }
    const std::shared_ptr<RtcMediaStream> stream = co_await _rtc.capture(request);
    for (const std::shared_ptr<RtcMediaTrack> &track : stream->tracks()) {
        track->stop();
    }
    stream->dispose();
}

QCoro::Task<QList<RtcDevice>> RtcDeviceAccess::devices() {
    // The engine's own task is handed on; no coroutine starts here.
    return _rtc.devices();
}

} // namespace tazu
