#pragma once

#include "app/rtc/rtc_types.h"
#include "protocol/j.h"
#include "util/alive_token.h"

#include <QCoroTask>
#include <QDeadlineTimer>

#include <memory>

struct _GstElement;

namespace tazu {

class RtcMediaStream;
class RtcMediaTrack;
class RtcPeerConnection;

namespace rtc {
class AudioOutput;
}

// Makes the program's WebRTC connections. Cheap to construct: GStreamer is
// started once per process, off the event loop, on first use.
class RtcEngine final {
public:
    RtcEngine();
    explicit RtcEngine(RtcEngineOptions options);
    ~RtcEngine();
    RtcEngine(const RtcEngine &) = delete;
    RtcEngine &operator=(const RtcEngine &) = delete;

    // A new connection with the relay list of `iceServers` (any shape).
    // A StateError naming a missing GStreamer element when one is absent.
    QCoro::Task<std::shared_ptr<RtcPeerConnection>> createPeerConnection(Json iceServers);

    // A local track from a source written as a launch line (in code, never
    // from outside) or a floating element it takes; a StateError when it
    // does not start.
    QCoro::Task<std::shared_ptr<RtcMediaTrack>> makeTrack(RtcMediaKind kind, QString source);
    QCoro::Task<std::shared_ptr<RtcMediaTrack>> makeTrack(RtcMediaKind kind, _GstElement *source);

    // The microphones, cameras and outputs present; listing opens none.
    QCoro::Task<QList<RtcDevice>> devices();

    // A stream with one live track per kind asked, once every track gave
    // its first frame. A device's refusal reads "NotAllowedError: …",
    // "NotFoundError: …" or "NotReadableError: …"; other failures keep
    // their own text; one past the request's limit reads "TimeoutError: …".
    // An abandoned capture stops what it opened.
    QCoro::Task<std::shared_ptr<RtcMediaStream>> capture(RtcCaptureRequest request);

    // Plays received audio on the output device `deviceId`, or on the
    // engine's own sink when none; a StateError for an unknown device.
    QCoro::Task<void> routeOutput(std::optional<QString> deviceId);

    // Screens and windows to share (X11 only); on the event loop.
    [[nodiscard]] QList<RtcDisplaySource> displaySources() const;

    // The engine's echo probe, for echo cancellers; it exists once an audio
    // track of the engine was made or audio was received.
    [[nodiscard]] QByteArray echoProbeName() const;
    // The received audio's sink element; null before first use.
    [[nodiscard]] _GstElement *audioSink() const;

    [[nodiscard]] const RtcEngineOptions &options() const { return _options; }

private:
    QCoro::Task<void> _ready();
    // Each gives up on a device still opening at `deadline`.
    QCoro::Task<std::shared_ptr<RtcMediaTrack>> _microphone(RtcAudioRequest request, QDeadlineTimer deadline);
    QCoro::Task<std::shared_ptr<RtcMediaTrack>> _camera(RtcVideoRequest request, QDeadlineTimer deadline);

    RtcEngineOptions _options;
    std::shared_ptr<rtc::AudioOutput> _output;
    // A start or an open that ends after the engine must not touch it.
    AliveToken _alive;
};

} // namespace tazu
