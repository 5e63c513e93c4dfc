#pragma once

#include "app/calls/call_session.h"
#include "app/calls/call_timings.h"
#include "app/rtc/rtc_types.h"
#include "app/rtc/rtc_video_renderer.h"

#include <QCoroTask>
#include <QObject>

#include <memory>

namespace tazu {

class CallClient;
class CallOutput;
class CallSender;
class CallState;
class RtcEngine;

// The call's media connection: the peer connection and its senders, the
// candidates both ways, the peer's tracks and the two pictures, and what
// each side says it sends.
class CallMedia final : public QObject {
    Q_OBJECT

public:
    using Session = std::shared_ptr<CallSession>;

    CallMedia(CallClient &client, RtcEngine &rtc, CallState &state, CallSender &sender, CallOutput &output,
              CallTimings timings);

    [[nodiscard]] RtcVideoRenderer &localRenderer() { return _localRenderer; }
    [[nodiscard]] RtcVideoRenderer &remoteRenderer() { return _remoteRenderer; }
    // Marks the pictures as taken, so closing detaches them.
    void useRenderers() { _renderersUsed = true; }
    // Shows the session's own stream as the local picture.
    void showLocal(const CallSession &session);

    // A connection for `session` with the relay list; none once the call or the engine is gone.
    QCoro::Task<std::shared_ptr<RtcPeerConnection>> createPc(Session session);
    // The caller's audio and video senders, before its offer.
    void reserve(const Session &session, RtcPeerConnection &pc);
    // The offered transceivers this side also sends on.
    void adoptTransceivers(const Session &session, RtcPeerConnection &pc);
    // Video limits for a camera or a shared screen.
    void tuneVideo(const Session &session, bool screen);
    // Waits up to the limit for `count` of the peer's tracks.
    QCoro::Task<void> remoteTracksIn(Session session, int count);

    // Candidates: sent once signals may go, taken once the peer's description is set.
    void openIce(const Session &session);
    void onIce(const Session &session, const CallSignal &signal);
    void flushRemoteIce(const Session &session);

    // Stops what the session sends and its connection.
    void detach(const Session &session);
    QCoro::Task<void> close(Session session);
    // Disposing: the session's media close without waiting.
    void dispose(const Session &session);

    // What this side sends, as offers, answers and media signals carry it.
    [[nodiscard]] static Json mediaState(const CallSession &session);
    // The audio and video sections of `sdp` that send.
    [[nodiscard]] static int sentTracks(const QString &sdp);
    // The state for an offer or answer, noted as told.
    Json describe(const Session &session);
    // Tells the peer a changed state; `force` tells it anyway.
    void sendMedia(const Session &session, bool force = false);
    void readPeerMedia(const Session &session, const Json &data);
    static void updateRemoteVideo(CallSession &session);

    static void sendTrack(const std::shared_ptr<RtcSender> &sender, const std::shared_ptr<RtcMediaTrack> &track);
    static void stopStream(const std::shared_ptr<RtcMediaStream> &stream);
    [[nodiscard]] static std::shared_ptr<RtcMediaTrack> videoOf(const RtcMediaStream &stream);

signals:
    // The connection's state, while its session is kept.
    void connection(const std::shared_ptr<tazu::CallSession> &session, tazu::RtcConnectionState state);
    // The candidates connected; the session may be gone.
    void iceConnected(const std::shared_ptr<tazu::CallSession> &session);

private:
    void _syncSenders(const Session &session);
    void _onLocalIce(const Session &session, const RtcIceCandidate &candidate);
    QCoro::Task<void> _showRemote(Session session, std::shared_ptr<RtcMediaTrack> track);
    QCoro::Task<void> _remoteReady(Session session, std::shared_ptr<RtcMediaStream> stream);

    CallClient &_client;
    RtcEngine &_rtc;
    CallState &_state;
    CallSender &_sender;
    CallOutput &_output;
    CallTimings _timings;
    RtcVideoRenderer _localRenderer;
    RtcVideoRenderer _remoteRenderer;
    bool _renderersUsed = false;
};

} // namespace tazu
