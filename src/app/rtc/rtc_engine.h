#pragma once

#include "app/rtc/rtc_types.h"
#include "protocol/j.h"

#include <QCoroTask>

#include <memory>

namespace tazu {

class RtcPeerConnection;

// Makes the program's WebRTC connections. Cheap to construct: GStreamer is
// started once per process, off the event loop, on first use.
class RtcEngine final {
public:
    RtcEngine();
    explicit RtcEngine(RtcEngineOptions options);

    // A new connection with the relay list of `iceServers` (any shape).
    // A StateError naming a missing GStreamer element when one is absent.
    QCoro::Task<std::shared_ptr<RtcPeerConnection>> createPeerConnection(Json iceServers);

    [[nodiscard]] const RtcEngineOptions &options() const { return _options; }

private:
    RtcEngineOptions _options;
};

} // namespace tazu
