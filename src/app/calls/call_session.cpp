/*
 * Sets a call's first phase from its direction and measures its active time on the monotonic
 * clock, which changes of the wall time do not move.
 */
#include "app/calls/call_session.h"

#include "app/calls/call_clock.h"
#include "app/calls/remote_call_media.h"
#include "app/rtc/rtc_media_track.h"
#include "app/rtc/rtc_peer_connection.h"
#include "app/rtc/rtc_sender.h"

namespace tazu {

CallSession::CallSession(qint64 chatId, QString callId, bool outgoing, UserPublic peer, bool video,
                         std::shared_ptr<const CallClock> clock)
    : callId(std::move(callId)), chatId(chatId), peer(std::move(peer)), outgoing(outgoing), video(video),
      phase(outgoing ? CallPhase::outgoing : CallPhase::incoming), _clock(std::move(clock)) {}

// Defined here because destroying the vector of RtcIceCandidate needs the full type, which the
// header only declares.
CallSession::~CallSession() = default;

std::chrono::milliseconds CallSession::elapsed() const {
    if (!activeSince) {
        return std::chrono::milliseconds(0);
    }
    // Active since 5000 and now 65000 gives 60000 ms; a negative difference gives zero.
    return std::chrono::milliseconds(std::max<qint64>(0, _clock->monotonicMs() - *activeSince));
}

} // namespace tazu
