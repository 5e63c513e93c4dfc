#pragma once

#include "app/media/audio_guard.h"
#include "app/calls/call_signal.h"
#include "protocol/user_public.h"
#include "util/completer.h"

#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tazu {

class CallClock;
class RemoteCallMedia;
class RtcMediaStream;
class RtcMediaTrack;
class RtcPeerConnection;
class RtcSender;
struct RtcIceCandidate;

enum class CallPhase { outgoing, incoming, connecting, active, ended };

// The one call in progress. Owned by the call manager and held by
// std::shared_ptr across awaits; screens read it and never write it.
struct CallSession final {
    CallSession(qint64 chatId, QString callId, bool outgoing, UserPublic peer, bool video,
                std::shared_ptr<const CallClock> clock);
    ~CallSession();
    CallSession(const CallSession &) = delete;
    CallSession &operator=(const CallSession &) = delete;

    // Active time so far: zero until the call first became active.
    [[nodiscard]] std::chrono::milliseconds elapsed() const;

    // Identity.
    const QString callId;
    const qint64 chatId;
    const UserPublic peer;
    const bool outgoing;
    const bool video;

    // Phase and time.
    CallPhase phase;
    bool peerRinging = false;
    // Monotonic milliseconds of the first transition to active.
    std::optional<qint64> activeSince;
    std::optional<QString> endMessage;

    // Local media.
    bool micOn = true;
    bool micBusy = false;
    std::optional<QString> micProblem;
    bool camOn = false;
    bool camBusy = false;
    std::optional<QString> micId;
    std::optional<QString> camId;
    int cameraCount = 0;
    // A camera chosen while the camera is off (its id none for the system's):
    // the camera button opens it rather than the one kept off.
    struct CameraChoice {
        std::optional<QString> id;
    };
    std::optional<CameraChoice> camChoice;
    bool sharing = false;
    bool screenStarting = false;

    // Peer media.
    bool peerMic = true;
    std::optional<bool> peerCam;
    bool peerScreen = false;
    bool peerNoMic = false;
    bool remoteVideoTrack = false;
    int remoteTracks = 0;
    bool showRemoteVideo = false;

    // Screen state and texts for the call screen.
    bool minimized = false;
    bool devicesOpen = false;
    bool slowAudioCheck = false;
    bool slowDevices = false;
    bool needsPermission = true;
    std::optional<QString> notice;
    std::optional<QString> outputProblem;

    // Media connection.
    std::shared_ptr<RtcPeerConnection> pc;
    std::shared_ptr<RtcMediaStream> localStream;
    QList<std::shared_ptr<RtcMediaStream>> openedStreams;
    std::shared_ptr<RtcMediaTrack> micTrack;
    std::shared_ptr<RtcMediaTrack> camTrack;
    std::shared_ptr<RtcMediaStream> screenStream;
    std::shared_ptr<RtcSender> audioSender;
    std::shared_ptr<RtcSender> videoSender;
    bool sendersReady = false;
    std::shared_ptr<RemoteCallMedia> remoteMedia;
    std::optional<Completer<AudioCheck>> audioCheck;
    std::optional<QString> remoteOffer;

    // Signalling bookkeeping.
    std::optional<qint64> answerDevice;
    bool signalsOpen = false;
    std::optional<QString> lastMedia;
    bool iceOpen = false;
    QList<Json> heldIce;
    QList<Json> localIce;
    bool remoteDescriptionSet = false;
    std::vector<RtcIceCandidate> pendingRemoteIce;
    QSet<QString> seenRemoteIce;
    std::map<qint64, QList<CallSignal>> earlyIce;
    std::optional<Completer<>> renegotiation;
    bool reofferAfterAnswer = false;
    bool recovering = false;
    int restarts = 0;

private:
    std::shared_ptr<const CallClock> _clock;
};

} // namespace tazu
