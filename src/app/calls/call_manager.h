#pragma once

#include "app/media/audio_guard.h"
#include "app/calls/call_session.h"
#include "app/calls/call_timings.h"
#include "app/calls/timer_slot.h"
#include "app/rtc/rtc_types.h"
#include "app/rtc/rtc_video_renderer.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>

#include <memory>
#include <optional>

namespace tazu {

class AsyncMutex;
class CallClient;
class CallClock;
class KeepAwake;
class MpvLoader;
class PeerSignal;
class RtcEngine;
class TazuClient;
class TonePlayer;

// The devices panel's list, or why there is none (the list is then empty).
struct CallDeviceList final {
    QList<RtcDevice> devices;
    std::optional<QString> problem;
};

// The process-wide call engine: at most one call, negotiated with the other
// user's devices through call signals. Made once at start-up and kept
// until the process ends; every change of account ends a live call
// through `reset` first. Every change of the session notifies `changed`.
class CallManager final : public QObject {
    Q_OBJECT

public:
    // The production engine over the signed-in client, ringing through
    // `mpv`.
    CallManager(TazuClient &client, RtcEngine &rtc, MpvLoader &mpv);
    CallManager(std::unique_ptr<CallClient> client, RtcEngine &rtc, std::unique_ptr<TonePlayer> tones,
                std::shared_ptr<const CallClock> clock, CallTimings timings);
    // Disposes: a live call's media close silently, without a word to the peer.
    ~CallManager() override;

    [[nodiscard]] const std::shared_ptr<CallSession> &session() const { return _session; }
    [[nodiscard]] RtcVideoRenderer &localRenderer() { return _localRenderer; }
    [[nodiscard]] RtcVideoRenderer &remoteRenderer() { return _remoteRenderer; }
    [[nodiscard]] const CallTimings &timings() const { return _timings; }

    // Places a call to the chat's peer, with video or voice only. An
    // ApiError while another call is live or encryption still starts;
    // otherwise it returns once the call is under way.
    QCoro::Task<void> start(qint64 chatId, UserPublic peer, bool video);
    // Answers a call ringing here; `withVideo` false keeps the camera off.
    QCoro::Task<void> accept(bool withVideo = true);
    QCoro::Task<void> decline();
    QCoro::Task<void> hangup();
    // Ends a live call: declines one still ringing in, else hangs up.
    // Completes once the signals went out and the media closed.
    QCoro::Task<void> reset();
    void showDevices(bool open);
    void setMinimized(bool minimized);

    // Device controls of the call screen; each completes once done, and
    // failures show as the session's texts, never as errors.
    // Mutes or unmutes a live call; without a microphone it opens one.
    QCoro::Task<void> toggleMic();
    // Turns the camera off (the track stays) or on; opens one when none is.
    QCoro::Task<void> toggleCam();
    // Switches to the next camera for this call only.
    QCoro::Task<void> flipCamera();
    // Stores the choice (none: as in the system) and switches a live call to it.
    QCoro::Task<void> selectMic(std::optional<QString> id);
    QCoro::Task<void> selectCamera(std::optional<QString> id, bool remember = true);
    QCoro::Task<void> selectOutput(std::optional<QString> id);
    // The stored output; none for the system's.
    [[nodiscard]] std::optional<QString> outputId() const;
    // Microphones, cameras and outputs for the devices panel.
    QCoro::Task<CallDeviceList> devices();

    // What this side sends, as offers, answers and media signals carry it.
    [[nodiscard]] static Json mediaState(const CallSession &session);
    // The audio and video sections of `sdp` that send.
    [[nodiscard]] static int sentTracks(const QString &sdp);

    // Screen sharing: offered, with the program's own source chooser.
    [[nodiscard]] static bool canShareScreen() { return true; }
    [[nodiscard]] static bool picksScreenSource() { return true; }
    // Screens and windows with thumbnails; empty on any failure.
    [[nodiscard]] QList<RtcDisplaySource> screenSources() const;
    // Shares a source of `screenSources` (none: the first screen) in place
    // of the camera; a failure shows as the session's notice.
    QCoro::Task<void> startScreen(std::optional<QString> sourceId = std::nullopt);
    void stopScreen();

signals:
    void changed();
    // A short word for the user on something asked for that did not happen
    // (a camera that cannot be had); screens show it in passing.
    void message(const QString &text);

private:
    friend struct CallManagerProbe;
    using Session = std::shared_ptr<CallSession>;
    using Life = std::weak_ptr<char>;

    // --- Chains, matching, sending, timers, tones, ending (call_manager.cpp) ---
    [[nodiscard]] static bool _alive(const Session &session);
    void _onSignal(const PeerSignal &signal);
    QCoro::Task<void> _handleInTurn(PeerSignal signal);
    QCoro::Task<void> _handle(PeerSignal signal);
    [[nodiscard]] bool _matches(const CallSignal &signal, qint64 chatId, qint64 from, qint64 device) const;
    QCoro::Task<void> _dispatch(Session session, CallSignal signal, qint64 device);
    QCoro::Task<void> _onReject(Session session, CallSignal signal);
    QCoro::Task<void> _onHangup(Session session);
    QCoro::Task<void> _sendSignal(qint64 chatId, qint64 userId, CallSignal signal, std::optional<qint64> device);
    QCoro::Task<void> _sendToPeer(Session session, QString kind, Json data = Json::object());
    QCoro::Task<void> _sendToMyDevices(Session session);
    [[nodiscard]] CallSignal _signal(const CallSession &session, const QString &kind, Json data) const;
    void _setSession(Session session);
    QCoro::Task<void> _end(Session session, QString text, QString result, bool notifyPeer = false,
                           std::optional<QByteArray> tone = std::nullopt);
    void _writeRecord(const CallSession &session, qint64 seconds, const QString &result);
    void _clearLater(const Session &session, int ms);
    QCoro::Task<void> _playTone(Session session, QByteArray sound, bool allowEnded = false, bool loop = false);
    void _stopTone();
    void _failSetUp(const Session &session, const QString &prefix, std::exception_ptr error);
    void _dispose();

    // --- Placing, offers, answers (call_manager_setup.cpp) ---
    QCoro::Task<void> _place(Session session);
    QCoro::Task<void> _placeSteps(Session session);
    QCoro::Task<void> _onOffer(CallSignal signal, qint64 chatId, qint64 from, qint64 device);
    QCoro::Task<void> _takeOffer(CallSignal signal, qint64 chatId, UserPublic caller, qint64 device);
    QCoro::Task<void> _ring(Session session);
    QCoro::Task<void> _acceptSteps(Session session, bool withVideo);
    QCoro::Task<void> _onAnswer(Session session, CallSignal signal, qint64 device);
    QCoro::Task<void> _applyAnswer(Session session, QString sdp);
    QCoro::Task<void> _declineSteps(Session session);
    QCoro::Task<void> _hangupSteps(Session session);
    // The ring timer's limit: ends the call when it is still in `phase`.
    void _startLimit(const Session &session, int ms, CallPhase phase, QString text, QString result, bool notifyPeer);
    void _watchConnecting(const Session &session);
    void _markActive(const Session &session);
    QCoro::Task<AudioCheck> _checkAudio(Session session, std::optional<QString> mic = std::nullopt);
    QCoro::Task<void> _runCheck(Session session, Completer<AudioCheck> done);

    // --- Media connection (call_manager_media.cpp) ---
    QCoro::Task<std::shared_ptr<RtcPeerConnection>> _createPc(Session session);
    void _reserve(const Session &session, RtcPeerConnection &pc);
    void _adoptTransceivers(const Session &session, RtcPeerConnection &pc);
    void _syncSenders(const Session &session);
    static void _sendTrack(const std::shared_ptr<RtcSender> &sender, const std::shared_ptr<RtcMediaTrack> &track);
    void _onLocalIce(const Session &session, const RtcIceCandidate &candidate);
    void _openIce(const Session &session);
    void _onIce(const Session &session, const CallSignal &signal);
    void _flushRemoteIce(const Session &session);
    QCoro::Task<void> _closeMedia(Session session);
    void _detachMedia(const Session &session);
    static void _stopStream(const std::shared_ptr<RtcMediaStream> &stream);
    [[nodiscard]] static std::shared_ptr<RtcMediaTrack> _videoOf(const RtcMediaStream &stream);
    Json _describe(const Session &session);
    void _sendMedia(const Session &session, bool force = false);
    void _readPeerMedia(const Session &session, const Json &data);
    static void _updateRemoteVideo(CallSession &session);
    QCoro::Task<void> _showRemote(Session session, std::shared_ptr<RtcMediaTrack> track);
    QCoro::Task<void> _remoteReady(Session session, std::shared_ptr<RtcMediaStream> stream);
    QCoro::Task<void> _remoteTracksIn(Session session, int count);
    void _tuneVideo(const Session &session, bool screen);

    // --- Recovery, renegotiation, screen sharing (call_manager_recovery.cpp) ---
    void _onConnection(const Session &session, RtcConnectionState state);
    void _startRecovery(const Session &session, int ms);
    QCoro::Task<void> _recoverConnection(Session session);
    QCoro::Task<void> _renegotiate(Session session, bool restart = false);
    QCoro::Task<void> _onReoffer(Session session, CallSignal signal);
    QCoro::Task<void> _onReanswer(Session session, CallSignal signal);
    void _addVideoSender(const Session &session, const std::shared_ptr<RtcMediaTrack> &track);
    QCoro::Task<void> _startScreenSteps(Session session, std::optional<QString> sourceId);

    // --- Devices (call_manager_devices.cpp) ---
    // A camera and a microphone to open; none for the system's.
    struct ChosenDevices {
        std::optional<QString> camId;
        std::optional<QString> micId;
    };
    QCoro::Task<void> _openDevices(Session session, AudioCheck check, bool cameraWanted, int waitMs);
    QCoro::Task<void> _startDevices(Session session, AudioCheck check, bool cameraWanted);
    QCoro::Task<ChosenDevices> _chosenDevices(Session session, bool audio, bool video,
                                              std::optional<AudioCheck> check);
    QCoro::Task<void> _acquire(Session session, bool video, std::optional<QString> camId, bool audio,
                               std::optional<QString> micId);
    QCoro::Task<std::shared_ptr<RtcMediaStream>> _getMedia(bool audio, bool video, std::optional<QString> mic,
                                                           std::optional<QString> cam);
    [[nodiscard]] RtcCaptureRequest _request(bool audio, bool video, std::optional<QString> mic,
                                             std::optional<QString> cam) const;
    // `camOn` false adopts a camera that stays off.
    bool _adopt(const Session &session, const std::shared_ptr<RtcMediaStream> &stream,
                const std::optional<QString> &micId, const std::optional<QString> &camId, bool camOn = true);
    void _setMic(const Session &session, const std::shared_ptr<RtcMediaTrack> &track, std::optional<QString> id);
    void _setCam(const Session &session, const std::shared_ptr<RtcMediaTrack> &track, std::optional<QString> id,
                 bool on);
    QCoro::Task<void> _retryMic(Session session);
    QCoro::Task<void> _switchMic(Session session, std::optional<QString> id);
    // Opens camera `id` in place of the current one; `turnOn` for the camera
    // button, which opens a camera chosen while it was off.
    // False when the camera asked for is not there.
    QCoro::Task<bool> _switchCamera(Session session, std::optional<QString> id, bool turnOn);
    // The notice, and the same word in passing: the panel may hide the notice.
    void _cameraFailed(const Session &session, QString text);
    void _cameraOff(const Session &session);
    QCoro::Task<void> _enableCamera(Session session);
    QCoro::Task<void> _countCameras(Session session);
    // The engine's devices within `ms`; an error on a failure or time-out.
    QCoro::Task<QList<RtcDevice>> _listDevices(int ms);
    // The cameras' ids; empty when listing fails.
    QCoro::Task<QStringList> _cameraIds();
    // Routes received audio to the stored output, or to the system's when
    // none is stored.
    QCoro::Task<void> _applyOutput(Session session);
    // The camera after `current` in `cameras`, the first when it is not listed.
    [[nodiscard]] static QString _nextCamera(const QStringList &cameras, const std::optional<QString> &current);
    // What a capture error's text means for the user.
    [[nodiscard]] static bool _denied(const QString &error);
    [[nodiscard]] static QString _micText(const QString &error);
    [[nodiscard]] static QString _cameraNotice(const QString &error);

    std::unique_ptr<CallClient> _client;
    RtcEngine &_rtc;
    std::unique_ptr<TonePlayer> _tones;
    std::shared_ptr<const CallClock> _clock;
    CallTimings _timings;
    Session _session;
    RtcVideoRenderer _localRenderer;
    RtcVideoRenderer _remoteRenderer;
    bool _renderersUsed = false;
    // Where the engine plays received audio; none for its own output.
    std::optional<QString> _route;
    TimerSlot _ringTimer;
    TimerSlot _ticker;
    TimerSlot _lostTimer;
    TimerSlot _recoveryTimer;
    std::shared_ptr<AsyncMutex> _inChain;
    std::shared_ptr<AsyncMutex> _outChain;
    std::unique_ptr<KeepAwake> _awake;
    // Counts tone requests, so that a stop cancels a play still on its way.
    quint64 _toneTurn = 0;
    // Expires with the manager: work resumed afterwards stops at once.
    std::shared_ptr<char> _life = std::make_shared<char>();
    bool _disposed = false;
};

} // namespace tazu
