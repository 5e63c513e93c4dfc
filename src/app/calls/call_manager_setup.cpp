/*
 * Takes a call from its first step to the active phase, for both the placing and the answering
 * side, and ends it when a step fails or runs out of time. The placing side checks the audio,
 * opens devices, builds the connection and sends an offer, then waits for _onAnswer; the answering
 * side stores the offer while it rings and builds its connection once accept runs. Both work on
 * the shared _session, which can end during a wait, so the steps ask _alive before they go on.
 * Candidates and media states may leave only after the offer or answer has been sent, which is
 * when signalsOpen is set and _openIce is called.
 */
#include "app/calls/call_manager.h"

#include "app/calls/call_client.h"
#include "app/calls/call_clock.h"
#include "app/calls/call_quality.h"
#include "app/sound/call_tones.h"
#include "app/sound/sounds.h"
#include "app/prefs.h"
#include "app/rtc/rtc_media_track.h"
#include "app/rtc/rtc_peer_connection.h"
#include "crypto/bytes.h"
#include "protocol/api_error.h"
#include "util/detached.h"

#include <QTimer>

namespace tazu {

namespace {

// A missing key and a value that is not a string both give nullopt, so callers treat a malformed
// signal like an incomplete one instead of getting an exception.
std::optional<QString> textOf(const Json &data, const char *key) {
    const auto found = data.find(key);
    if (found == data.end() || !found->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(found->get<std::string>());
}

// An offer or answer: the description first, then what the sender sends.
Json describedAs(const QString &sdp, const Json &state, std::optional<bool> video = std::nullopt) {
    Json data = Json::object();
    data["sdp"] = sdp.toStdString();
    // Only the offer passes this value. In an answer the key is absent, not false.
    if (video) {
        data["video"] = *video;
    }
    // Written last, so a state key named "sdp" or "video" would replace the value set above. The
    // states CallMedia::mediaState builds use mic, cam, screen and noMic, which do not clash.
    for (const auto &[key, value] : state.items()) {
        data[key] = value;
    }
    return data;
}

} // namespace

// --- Placing ---

QCoro::Task<void> CallManager::start(qint64 chatId, UserPublic peer, bool video) {
    // Both refusals reach whoever awaits start. Once they are passed, the call is set up detached:
    // start finishes early, and later failures are handled in _place.
    if (_alive(_session)) {
        throw ApiError(409, QStringLiteral("conflict"), QStringLiteral("Уже идёт звонок"));
    }
    if (!_client->ready()) {
        throw ApiError(503, QStringLiteral("server_error"),
                       QStringLiteral("Шифрование ещё запускается — подождите секунду"));
    }
    // The placing side creates the call id, while _takeOffer reuses the one in the offer. That
    // shared id is how _onOffer tells a repeated offer from a second call.
    auto session = std::make_shared<CallSession>(chatId, uuidV4(), true, std::move(peer), video, _clock);
    _setSession(session);
    startDetached(_place(session), QStringLiteral("звонок"));
    co_return;
}

QCoro::Task<void> CallManager::_place(Session session) {
    try {
        co_await _placeSteps(session);
    } catch (const std::exception &) {
        // A call that ended in the meantime has nothing left to fail, so an exception from its
        // remaining steps is dropped.
        if (_alive(session)) {
            _failSetUp(session, QStringLiteral("звонок"), std::current_exception());
        }
    }
}

QCoro::Task<void> CallManager::_placeSteps(Session session) {
    const AudioCheck check = co_await _checkAudio(session);
    if (!_alive(session)) {
        co_return;
    }
    // No offer has gone out at this point, so the peer does not know of this call yet.
    if (check.dead()) {
        co_await _end(session, check.deadText(), QStringLiteral("failed"));
        co_return;
    }
    // An output problem is only noted on the session; unlike a dead check, it does not stop the
    // call.
    session->outputProblem = check.outputText();
    session->localStream = std::make_shared<RtcMediaStream>(QStringLiteral("local"));
    co_await _openDevices(session, check, session->video, _timings.callerDevicesMs);
    if (!_alive(session)) {
        co_return;
    }
    const std::shared_ptr<RtcPeerConnection> pc = co_await _createPc(session);
    // Null means that the call ended or its owner went away during the wait, so this returns
    // without touching a member.
    if (!pc) {
        co_return;
    }
    // Must come before createOffer: the transceivers added here become the audio and video
    // sections of the offer, even if there is no microphone or camera track to put in them.
    _reserve(session, *pc);
    const RtcSessionDescription offer = co_await pc->createOffer(RtcOfferOptions{});
    // Gathering begins with the local description, so candidates can appear from here on. They are
    // held until _openIce.
    co_await pc->setLocalDescription(offer);
    if (!_alive(session)) {
        co_return;
    }
    startDetached(_playTone(session, CallTones::ringback(), false, true), QStringLiteral("гудок"));
    Json data = describedAs(offer.sdp, _describe(session), session->video);
    CallSignal signal = _signal(*session, QStringLiteral("offer"), std::move(data));
    co_await _sendSignal(session->chatId, session->peer.id, std::move(signal), std::nullopt);
    if (!_alive(session)) {
        co_return;
    }
    // Opened only now, so that no media state or candidate can overtake the offer they belong to.
    session->signalsOpen = true;
    _openIce(session);
    // Not forced: this sends only if the state differs from the one _describe noted for the offer,
    // for example after the microphone was switched off during the sending.
    _sendMedia(session);
    // The ringing time counts from here, so slow devices or a slow connection set-up do not use it
    // up.
    _startLimit(session, _timings.ringMs, CallPhase::outgoing, QStringLiteral("Не отвечает"), QStringLiteral("missed"),
                true);
}

// --- Offers ---

QCoro::Task<void> CallManager::_onOffer(CallSignal signal, qint64 chatId, qint64 from, qint64 device) {
    if (_alive(_session)) {
        // A repeated offer for the current call gets no reply. An offer with another id is
        // rejected as busy under its own id, which leaves the current call untouched.
        if (_session->callId != signal.call()) {
            Json reason = Json::object();
            reason["reason"] = "busy";
            CallSignal busy(QStringLiteral("reject"), signal.call(), std::move(reason), _clock->wallMs());
            try {
                co_await _sendSignal(chatId, from, std::move(busy), std::nullopt);
            } catch (const std::exception &) {
                // The caller runs into its own time limit.
            }
        }
        co_return;
    }
    if (!textOf(signal.data(), "sdp")) {
        co_return;
    }
    // The manager may be destroyed while the profile loads. The local copy of the token can still
    // be asked afterwards, before a member is used.
    const Life life = _life;
    CallClient &client = *_client;
    const std::optional<UserPublic> caller = co_await client.user(from);
    if (life.expired() || !caller) {
        co_return;
    }
    co_await _takeOffer(std::move(signal), chatId, *caller, device);
}

QCoro::Task<void> CallManager::_takeOffer(CallSignal signal, qint64 chatId, UserPublic caller, qint64 device) {
    if (_alive(_session)) {
        // A call was placed while the caller's profile loaded.
        co_await _onOffer(std::move(signal), chatId, caller.id, device);
        co_return;
    }
    const auto video = signal.data().find("video");
    // Anything but a real boolean true makes this a voice call.
    const bool isVideo = video != signal.data().end() && video->is_boolean() && video->get<bool>();
    auto session = std::make_shared<CallSession>(chatId, signal.call(), false, std::move(caller), isVideo, _clock);
    // The offer is only stored here; _acceptSteps applies it to a connection if the user accepts.
    session->remoteOffer = textOf(signal.data(), "sdp");
    session->answerDevice = device;
    _readPeerMedia(session, signal.data());
    _setSession(session);
    // The check runs while the call rings, so accept usually finds it started or done. The session
    // and _runCheck hold the same completer: one waits on it, the other settles it.
    Completer<AudioCheck> check;
    session->audioCheck = check;
    startDetached(_runCheck(session, check), QStringLiteral("звук"));
    // Both sides count ringMs, but only the caller's limit tells the peer. This one passes false
    // and ends just the local call.
    _startLimit(session, _timings.ringMs, CallPhase::incoming, QStringLiteral("Пропущенный звонок"),
                QStringLiteral("missed"), false);
    startDetached(_ring(session), QStringLiteral("гудок"));
    co_await _sendToPeer(session, QStringLiteral("ringing"));
}

QCoro::Task<void> CallManager::_ring(Session session) {
    const Life life = _life;
    const std::optional<QString> choice = _client->prefs().ringSound();
    ResolvedSound sound = co_await Sounds::resolve(choice.value_or(QString()), true);
    if (life.expired()) {
        co_return;
    }
    co_await _playTone(session, std::move(sound.bytes), false, true);
}

// --- Accepting ---

QCoro::Task<void> CallManager::accept(bool withVideo) {
    // A local copy keeps the later steps on this call even if _session changes during a wait.
    const Session session = _session;
    if (!session || session->phase != CallPhase::incoming) {
        co_return;
    }
    // Changed before the first wait. A second accept then finds connecting and returns, and a
    // ringing limit that still fires no longer matches its phase.
    session->phase = CallPhase::connecting;
    _ringTimer.cancel();
    _stopTone();
    emit changed();
    try {
        co_await _acceptSteps(session, withVideo);
    } catch (const std::exception &) {
        if (_alive(session)) {
            _failSetUp(session, QStringLiteral("ответ"), std::current_exception());
        }
    }
}

QCoro::Task<void> CallManager::_acceptSteps(Session session, bool withVideo) {
    std::optional<AudioCheck> check;
    if (session->audioCheck) {
        // The copy stays valid through the wait whatever happens to the session's field. A check
        // that failed throws here, which leads to the catch in accept.
        const Completer<AudioCheck> started = *session->audioCheck;
        check = co_await started;
    } else {
        check = co_await _checkAudio(session);
    }
    if (!_alive(session)) {
        co_return;
    }
    // Unlike on the placing side, the peer is already waiting for an answer, so it is told the
    // reason before the call ends here.
    if (check->dead()) {
        Json reason = Json::object();
        reason["reason"] = "noaudio";
        co_await _sendToPeer(session, QStringLiteral("reject"), std::move(reason));
        co_await _end(session, check->deadText(), QStringLiteral("failed"));
        co_return;
    }
    session->outputProblem = check->outputText();
    session->localStream = std::make_shared<RtcMediaStream>(QStringLiteral("local"));
    // A voice answer keeps the camera off.
    co_await _openDevices(session, *check, session->video && withVideo, _timings.calleeDevicesMs);
    if (!_alive(session)) {
        co_return;
    }
    const std::shared_ptr<RtcPeerConnection> pc = co_await _createPc(session);
    if (!pc) {
        co_return;
    }
    const QString offered = session->remoteOffer.value_or(QString());
    const RtcSessionDescription offer{QStringLiteral("offer"), CallQuality::withVideoBitrate(offered)};
    co_await pc->setRemoteDescription(offer);
    // Set together with the flush, with no wait between them: queued candidates go in now, and
    // later ones go straight to the connection.
    session->remoteDescriptionSet = true;
    _flushRemoteIce(session);
    // An offer that sends audio and video gives 2, so this waits for two tracks or until the
    // limit. Running out of time is no error; the answer still goes out.
    co_await _remoteTracksIn(session, sentTracks(offered));
    if (!_alive(session)) {
        co_return;
    }
    // Has to sit between the remote description, which creates the transceivers, and createAnswer,
    // which writes their directions into the answer.
    _adoptTransceivers(session, *pc);
    const RtcSessionDescription answer = co_await pc->createAnswer();
    co_await pc->setLocalDescription(answer);
    if (!_alive(session)) {
        co_return;
    }
    Json data = describedAs(answer.sdp, _describe(session));
    co_await _sendToPeer(session, QStringLiteral("answer"), std::move(data));
    if (!_alive(session)) {
        co_return;
    }
    session->signalsOpen = true;
    _openIce(session);
    co_await _sendToMyDevices(session);
    if (!_alive(session)) {
        co_return;
    }
    // Forced, because _describe has already noted the state for the answer and an unchanged one
    // would otherwise be skipped.
    _sendMedia(session, true);
    _watchConnecting(session);
}

// --- The caller's answer ---

QCoro::Task<void> CallManager::_onAnswer(Session session, CallSignal signal, qint64 device) {
    const std::optional<QString> sdp = textOf(signal.data(), "sdp");
    // Without a description or a connection there is nothing to apply, so the call keeps ringing
    // and its limit stays in force.
    if (!sdp || !session->pc) {
        co_return;
    }
    session->answerDevice = device;
    session->phase = CallPhase::connecting;
    _readPeerMedia(session, signal.data());
    _ringTimer.cancel();
    _stopTone();
    emit changed();
    co_await _applyAnswer(session, *sdp);
    // Candidates of the device that answered, in the order they came; the
    // other devices' go with the answer.
    const QList<CallSignal> early = session->earlyIce[device];
    session->earlyIce.clear();
    for (const CallSignal &ice : early) {
        _onIce(session, ice);
    }
}

QCoro::Task<void> CallManager::_applyAnswer(Session session, QString sdp) {
    try {
        const std::shared_ptr<RtcPeerConnection> pc = session->pc;
        const RtcSessionDescription answer{QStringLiteral("answer"), CallQuality::withVideoBitrate(sdp)};
        co_await pc->setRemoteDescription(answer);
        if (!_alive(session)) {
            co_return;
        }
        session->remoteDescriptionSet = true;
        _flushRemoteIce(session);
        // localIce also holds candidates sent while the call was ringing, so the peer may get some
        // twice. CallMedia::onIce skips the ones it has already seen.
        for (const Json &candidate : std::as_const(session->localIce)) {
            Json ice = Json::object();
            ice["c"] = candidate;
            startDetached(_sendToPeer(session, QStringLiteral("ice"), std::move(ice)), QStringLiteral("звонок"));
        }
        _sendMedia(session, true);
        _watchConnecting(session);
    } catch (const std::exception &) {
        reportDetachedFailure(QStringLiteral("answer"), std::current_exception());
        // C++ does not allow co_await in a catch handler, so the ending is started detached. The
        // last argument has the peer told as well.
        startDetached(_end(session, QStringLiteral("Не удалось соединиться"), QStringLiteral("failed"), true),
                      QStringLiteral("звонок"));
    }
}

// --- Declining and hanging up ---

QCoro::Task<void> CallManager::_declineSteps(Session session) {
    // The reject signal itself tells the caller. _hangupSteps sends none and passes true to _end
    // instead.
    Json reason = Json::object();
    reason["reason"] = "declined";
    co_await _sendToPeer(session, QStringLiteral("reject"), std::move(reason));
    co_await _sendToMyDevices(session);
    co_await _end(session, QStringLiteral("Звонок отклонён"), QStringLiteral("declined"));
}

QCoro::Task<void> CallManager::_hangupSteps(Session session) {
    const QString text = session->phase == CallPhase::outgoing ? QStringLiteral("Звонок отменён")
                                                               : QStringLiteral("Звонок завершён");
    // activeSince is set when media first connects. Hanging up while still connecting therefore
    // shows the text for a finished call but records "missed".
    const QString result = session->activeSince ? QStringLiteral("ended") : QStringLiteral("missed");
    co_await _end(session, text, result, true);
}

// --- Connecting and active ---

void CallManager::_startLimit(const Session &session, int ms, CallPhase phase, QString text, QString result,
                              bool notifyPeer) {
    // Held weakly, so a running timer does not keep an ended session in memory.
    const std::weak_ptr<CallSession> weak = session;
    _ringTimer.start(ms, [this, weak, phase, text, result, notifyPeer] {
        const Session waiting = weak.lock();
        // The phase must still be the one the limit was set for. A limit for outgoing that fires
        // after the answer finds connecting and does nothing.
        if (_alive(waiting) && waiting->phase == phase) {
            startDetached(_end(waiting, text, result, notifyPeer), QStringLiteral("звонок"));
        }
    });
}

void CallManager::_watchConnecting(const Session &session) {
    // The connection may have come up during the waits before this call, and then neither recovery
    // nor a time limit is wanted.
    if (session->phase == CallPhase::active) {
        return;
    }
    _startRecovery(session, _timings.connectingRecoveryMs);
    _startLimit(session, _timings.connectingMs, CallPhase::connecting, QStringLiteral("Не удалось соединиться"),
                QStringLiteral("failed"), true);
}

void CallManager::_markActive(const Session &session) {
    if (!_alive(session)) {
        return;
    }
    // This part also runs when a call that was already active reconnects; what follows the phase
    // check below runs once per call.
    _recoveryTimer.cancel();
    _lostTimer.cancel();
    // Only the reconnecting notice is cleared. Any other notice stays on screen.
    if (session->notice == QStringLiteral("Связь восстанавливается…")) {
        session->notice.reset();
        emit changed();
    }
    if (session->phase == CallPhase::active) {
        return;
    }
    session->phase = CallPhase::active;
    // Monotonic time, so changing the system clock does not alter the call's length. A reconnect
    // returns above and keeps the first value.
    session->activeSince = _clock->monotonicMs();
    _ringTimer.cancel();
    _stopTone();
    _ticker.start(_timings.tickMs, [this] { emit changed(); }, true);
    _tuneVideo(session, session->sharing);
    _sendMedia(session, true);
    emit changed();
}

// --- The audio check ---

QCoro::Task<void> CallManager::_runCheck(Session session, Completer<AudioCheck> done) {
    // Every outcome settles the completer. If an exception escaped instead, _acceptSteps would
    // wait on it without end.
    try {
        done.complete(co_await _checkAudio(std::move(session)));
    } catch (...) {
        done.fail(std::current_exception());
    }
}

QCoro::Task<AudioCheck> CallManager::_checkAudio(Session session, std::optional<QString> mic) {
    const Life life = _life;
    const std::weak_ptr<CallSession> weak = session;
    // Lives in the coroutine's frame, so it goes away with the check. It only turns on a hint and
    // does not cut the check short.
    QTimer slow;
    slow.setSingleShot(true);
    connect(&slow, &QTimer::timeout, this, [this, weak] {
        const Session checking = weak.lock();
        if (_alive(checking)) {
            checking->slowAudioCheck = true;
            emit changed();
        }
    });
    slow.start(_timings.slowHintMs);
    // A microphone passed in wins over the saved choice.
    std::optional<QString> device = mic ? mic : _client->prefs().callMicId();
    std::optional<AudioCheck> check;
    std::exception_ptr failure;
    try {
        check = co_await AudioGuard::check(std::move(device));
    } catch (...) {
        // Kept for later, so that the timer and the hint are cleared on failure as well as on
        // success.
        failure = std::current_exception();
    }
    slow.stop();
    // The token is asked first because changed is emitted on this object, which may be gone after
    // the wait.
    if (!life.expired() && session->slowAudioCheck) {
        session->slowAudioCheck = false;
        emit changed();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return *check;
}

} // namespace tazu
