#pragma once

#include "app/calls/call_clock.h"
#include "app/calls/call_devices.h"
#include "app/calls/call_media.h"
#include "app/calls/call_output.h"
#include "app/calls/call_recovery.h"
#include "app/calls/call_ringer.h"
#include "app/calls/call_screen_share.h"
#include "app/calls/call_sender.h"
#include "app/calls/call_session.h"
#include "app/calls/call_state.h"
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
class KeepAwake;
class PeerSignal;
class RtcEngine;
class TonePlayer;

// The process-wide call engine: at most one call, negotiated with the other
// user's devices through call signals. Made once at start-up and kept
// until the process ends; every change of account ends a live call
// through `reset` first. Every change of the session notifies `changed`.
// It runs the call's course (placing, ringing, answering, ending) and
// leaves media, devices, recovery and sharing to its parts.
class CallManager final : public QObject {
    Q_OBJECT

public:
    CallManager(std::unique_ptr<CallClient> client, RtcEngine &rtc, std::unique_ptr<TonePlayer> tones,
                std::shared_ptr<const CallClock> clock = std::make_shared<CallClock>(), CallTimings timings = {});
    // Disposes: a live call's media close silently, without a word to the peer.
    ~CallManager() override;

    [[nodiscard]] const std::shared_ptr<CallSession> &session() const { return _state.session(); }
    [[nodiscard]] RtcVideoRenderer &localRenderer() { return _media.localRenderer(); }
    [[nodiscard]] RtcVideoRenderer &remoteRenderer() { return _media.remoteRenderer(); }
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
    QCoro::Task<void> toggleMic() { return _devices.toggleMic(); }
    // Turns the camera off (the track stays) or on; opens one when none is.
    QCoro::Task<void> toggleCam() { return _devices.toggleCam(); }
    // Switches to the next camera for this call only.
    QCoro::Task<void> flipCamera() { return _devices.flipCamera(); }
    // Stores the choice (none: as in the system) and switches a live call to it.
    QCoro::Task<void> selectMic(std::optional<QString> id) { return _devices.selectMic(std::move(id)); }
    QCoro::Task<void> selectCamera(std::optional<QString> id, bool remember = true) {
        return _devices.selectCamera(std::move(id), remember);
    }
    QCoro::Task<void> selectOutput(std::optional<QString> id) { return _output.select(std::move(id)); }
    // The stored output; none for the system's.
    [[nodiscard]] std::optional<QString> outputId() const { return _output.id(); }
    // Microphones, cameras and outputs for the devices panel.
    QCoro::Task<CallDeviceList> devices() { return _devices.list(); }

    // Screen sharing: offered, with the program's own source chooser.
    [[nodiscard]] static bool canShareScreen() { return true; }
    [[nodiscard]] static bool picksScreenSource() { return true; }
    // Screens and windows with thumbnails; empty on any failure.
    [[nodiscard]] QList<RtcDisplaySource> screenSources() const { return _screen.sources(); }
    // Shares a source of `screenSources` (none: the first screen) in place
    // of the camera; a failure shows as the session's notice.
    QCoro::Task<void> startScreen(std::optional<QString> sourceId = std::nullopt) {
        return _screen.start(std::move(sourceId));
    }
    void stopScreen() { _screen.stop(); }

signals:
    void changed();
    // A short word for the user on something asked for that did not happen
    // (a camera that cannot be had); screens show it in passing.
    void message(const QString &text);

private:
    friend struct CallManagerProbe;
    using Session = std::shared_ptr<CallSession>;
    using Life = CallState::Life;

    // --- Receiving ---
    void _onSignal(const PeerSignal &signal);
    QCoro::Task<void> _handleInTurn(PeerSignal signal);
    QCoro::Task<void> _handle(PeerSignal signal);
    [[nodiscard]] bool _matches(const CallSignal &signal, qint64 chatId, qint64 from, qint64 device) const;
    QCoro::Task<void> _dispatch(Session session, CallSignal signal, qint64 device);
    QCoro::Task<void> _onReject(Session session, CallSignal signal);
    QCoro::Task<void> _onHangup(Session session);

    // --- Placing, offers, answers ---
    QCoro::Task<void> _place(Session session);
    QCoro::Task<void> _placeSteps(Session session);
    QCoro::Task<void> _onOffer(CallSignal signal, qint64 chatId, qint64 from, qint64 device);
    QCoro::Task<void> _takeOffer(CallSignal signal, qint64 chatId, UserPublic caller, qint64 device);
    QCoro::Task<void> _acceptSteps(Session session, bool withVideo);
    QCoro::Task<void> _onAnswer(Session session, CallSignal signal, qint64 device);
    QCoro::Task<void> _applyAnswer(Session session, QString sdp);
    QCoro::Task<void> _declineSteps(Session session);
    QCoro::Task<void> _hangupSteps(Session session);
    // The ring timer's limit: ends the call when it is still in `phase`.
    void _startLimit(const Session &session, int ms, CallPhase phase, QString text, QString result, bool notifyPeer);
    void _watchConnecting(const Session &session);
    void _markActive(const Session &session);

    // --- Sessions and ending ---
    void _setSession(Session session);
    QCoro::Task<void> _end(Session session, QString text, QString result, bool notifyPeer = false,
                           std::optional<QByteArray> tone = std::nullopt);
    void _writeRecord(const CallSession &session, qint64 seconds, const QString &result);
    void _clearLater(const Session &session, int ms);
    void _failSetUp(const Session &session, const QString &prefix, std::exception_ptr error);
    void _dispose();

    std::unique_ptr<CallClient> _client;
    std::shared_ptr<const CallClock> _clock;
    CallTimings _timings;
    CallState _state;
    CallSender _sender;
    CallOutput _output;
    CallMedia _media;
    CallRecovery _recovery;
    CallScreenShare _screen;
    CallDevices _devices;
    CallRinger _ringer;
    TimerSlot _ringTimer;
    TimerSlot _ticker;
    std::shared_ptr<AsyncMutex> _inChain;
    std::unique_ptr<KeepAwake> _awake;
    bool _disposed = false;
};

} // namespace tazu
