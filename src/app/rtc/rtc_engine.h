#pragma once

#include "app/rtc/rtc_types.h"
#include "protocol/j.h"

#include <QCoroTask>

#include <memory>

struct _GstElement;

namespace tazu {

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

    // A new connection with the relay list of `iceServers` (any shape).
    // A StateError naming a missing GStreamer element when one is absent.
    QCoro::Task<std::shared_ptr<RtcPeerConnection>> createPeerConnection(Json iceServers);

    // A local track from a source written as a launch line (in code, never
    // from outside) or a floating element it takes; a StateError when it
    // does not start.
    QCoro::Task<std::shared_ptr<RtcMediaTrack>> makeTrack(RtcMediaKind kind, QString source);
    QCoro::Task<std::shared_ptr<RtcMediaTrack>> makeTrack(RtcMediaKind kind, _GstElement *source);

    // The engine's echo probe, for echo cancellers; it exists while an audio
    // track of the engine runs or audio was received.
    [[nodiscard]] QByteArray echoProbeName() const;
    // The received audio's sink element; null before first use.
    [[nodiscard]] _GstElement *audioSink() const;

    [[nodiscard]] const RtcEngineOptions &options() const { return _options; }

private:
    QCoro::Task<void> _ready();

    RtcEngineOptions _options;
    std::shared_ptr<rtc::AudioOutput> _output;
};

} // namespace tazu
