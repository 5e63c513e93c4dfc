/*
 * Runs the course of one call at a time, from placing or receiving it to the end screen, around a
 * single session held in the shared call state. Signals from the peer are handled one at a time
 * under a mutex, while user actions, timers and media events enter directly and can interleave
 * wherever a step suspends. Steps therefore hold the session by value and check again after
 * waiting that it is still alive. Endings go through `_end`, which takes effect once per session,
 * and a delayed timer then clears the session; only destruction bypasses it.
 */
#include "app/calls/call_manager.h"

#include "app/calls/call_client.h"
#include "app/calls/call_quality.h"
#include "app/media/keep_awake.h"
#include "app/rtc/rtc_media_track.h"
#include "app/rtc/rtc_peer_connection.h"
#include "app/sound/call_tones.h"
#include "app/sound/tone_player.h"
#include "crypto/bytes.h"
#include "protocol/api_error.h"
#include "util/async_mutex.h"
#include "util/detached.h"

#include <QTimer>

namespace tazu {

namespace {

// A missing key and a value that is not a string both read as none, so malformed data from the
// peer looks absent instead of throwing.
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
    // The offer passes `video`; the answer leaves it out, and then the key is not written at all.
    if (video) {
        data["video"] = *video;
    }
    // Copied last, so a key of the same name in `state` would replace `sdp` or `video`.
    for (const auto &[key, value] : state.items()) {
        data[key] = value;
    }
    return data;
}

} // namespace

// The parts are built from members initialised before them, and C++ follows the declaration order
// in the header, not this list. Moving a member there could hand a part something not yet
// constructed. The parameters `client` and `clock` are already moved from, hence the use of
// `_client` and `_clock`.
CallManager::CallManager(std::unique_ptr<CallClient> client, RtcEngine &rtc, std::unique_ptr<TonePlayer> tones,
                         std::shared_ptr<const CallClock> clock, CallTimings timings)
    : _client(std::move(client)), _clock(std::move(clock)), _timings(timings), _sender(*_client, _clock, _state),
      _output(*_client, rtc, _state), _media(*_client, rtc, _state, _sender, _output, _timings),
      _recovery(_state, _media, _sender, _timings), _screen(rtc, _state, _media, _recovery),
      _devices(*_client, rtc, _state, _media, _recovery, _timings), _ringer(*_client, std::move(tones), _state),
      _inChain(std::make_shared<AsyncMutex>()) {
    connect(&_state, &CallState::changed, this, &CallManager::changed);
    connect(&_state, &CallState::message, this, &CallManager::message);
    connect(&_media, &CallMedia::connection, &_recovery, &CallRecovery::onConnection);
    // Both this signal and recovery's `connected` lead to `_markActive`, which can be called
    // repeatedly for the same call.
    connect(&_media, &CallMedia::iceConnected, this, &CallManager::_markActive);
    connect(&_recovery, &CallRecovery::connected, this, &CallManager::_markActive);
    connect(&_recovery, &CallRecovery::dropped, this, [this](const Session &session, const QString &text,
                                                             const QString &result) {
        startDetached(_end(session, text, result, true), QStringLiteral("звонок"));
    });
    connect(_client.get(), &CallClient::received, this, &CallManager::_onSignal);
    // The hook captures `this`, so the destructor has to take it back.
    _client->setReset([this] { return reset(); });
}

// The hook goes first, so the client can no longer call into an object being torn down. Expiring
// the state comes last: a coroutine that resumes later finds its `Life` expired and returns before
// touching members.
CallManager::~CallManager() {
    _client->setReset({});
    _dispose();
    _state.expire();
}

// Ends a call without `_end`: no hangup signal, no call record and no `changed`. The flag makes a
// second run do nothing.
void CallManager::_dispose() {
    if (_disposed) {
        return;
    }
    _disposed = true;
    _ringTimer.cancel();
    _ticker.cancel();
    _recovery.stop();
    _ringer.stop();
    if (const Session &session = _state.session()) {
        // Work still suspended on this call stops at its next check.
        session->phase = CallPhase::ended;
    }
    // Runs with or without a call, so the session passed here can be null.
    _media.dispose(_state.session());
    _awake.reset();
}

// --- Public operations ---

QCoro::Task<void> CallManager::reset() {
    const Session session = _state.session();
    // A session that only shows its end screen is no longer alive, so there is nothing left to
    // end.
    if (!CallState::alive(session)) {
        co_return;
    }
    if (session->phase == CallPhase::incoming) {
        co_await decline();
    } else {
        co_await hangup();
    }
}

QCoro::Task<void> CallManager::decline() {
    const Session session = _state.session();
    if (!session || session->phase != CallPhase::incoming) {
        co_return;
    }
    co_await _declineSteps(session);
}

QCoro::Task<void> CallManager::hangup() {
    const Session session = _state.session();
    if (!CallState::alive(session)) {
        co_return;
    }
    // A call still ringing in is answered with a reject, which carries a reason, instead of a
    // hangup.
    if (session->phase == CallPhase::incoming) {
        co_await _declineSteps(session);
        co_return;
    }
    co_await _hangupSteps(session);
}

void CallManager::showDevices(bool open) {
    const Session &session = _state.session();
    if (!session || session->devicesOpen == open) {
        return;
    }
    session->devicesOpen = open;
    emit changed();
}

void CallManager::setMinimized(bool minimized) {
    const Session &session = _state.session();
    if (!session || session->minimized == minimized) {
        return;
    }
    session->minimized = minimized;
    emit changed();
}

// --- Receiving ---

void CallManager::_onSignal(const PeerSignal &signal) {
    // Kinds that do not belong to calls are dropped before a coroutine is started for them.
    if (!CallSignal::kinds().contains(signal.kind())) {
        return;
    }
    // The coroutine takes the signal by value, because the reference is only good until this slot
    // returns.
    startDetached(_handleInTurn(signal), QStringLiteral("сигнал звонка"));
}

// Holds the mutex for the whole handling of one signal. Candidates that arrive while an answer is
// still being applied wait until that is done, so handlers do not see each other's half-finished
// steps.
QCoro::Task<void> CallManager::_handleInTurn(PeerSignal signal) {
    const Life life = _state.life();
    // The local copy keeps the mutex in existence if the manager goes away during the wait. It is
    // declared before `guard`, so the lock is released before the mutex can be destroyed.
    const std::shared_ptr<AsyncMutex> chain = _inChain;
    auto guard = co_await chain->lock();
    if (life.expired()) {
        co_return;
    }
    // A handler that throws is reported here and the lock is released, so one bad signal does not
    // hold up the next.
    try {
        co_await _handle(std::move(signal));
    } catch (const std::exception &) {
        reportDetachedFailure(QStringLiteral("сигнал звонка"), std::current_exception());
    }
}

QCoro::Task<void> CallManager::_handle(PeerSignal peerSignal) {
    std::optional<CallSignal> read;
    try {
        read = CallSignal::fromJson(peerSignal.data());
    } catch (const std::exception &) {
        reportDetachedFailure(QStringLiteral("сигнал не открылся"), std::current_exception());
        co_return;
    }
    // Age is judged by wall time, since monotonic clocks of two devices share no starting point.
    if (!read->fresh(_clock->wallMs())) {
        co_return;
    }
    const CallSignal signal = std::move(*read);
    // Offers skip `_matches`, because a new call's id belongs to no session yet. Those from the
    // user's own account are ignored.
    if (signal.kind() == QLatin1String("offer")) {
        if (peerSignal.peer() != _client->ownId()) {
            co_await _onOffer(signal, peerSignal.chat(), peerSignal.peer(), peerSignal.device());
        }
        co_return;
    }
    if (!_matches(signal, peerSignal.chat(), peerSignal.peer(), peerSignal.device())) {
        co_return;
    }
    co_await _dispatch(_state.session(), signal, peerSignal.device());
}

// Ties a signal to the current call by call id and chat, then by sender. A `handled` must come
// from the user's own account, the other kinds from the peer. Once `answerDevice` is set, only
// that device counts: after device 7 answers, a hangup from device 9 is refused. An incoming call
// has the caller's device set from the start.
bool CallManager::_matches(const CallSignal &signal, qint64 chatId, qint64 from, qint64 device) const {
    const Session &session = _state.session();
    if (!session || session->callId != signal.call() || session->chatId != chatId) {
        return false;
    }
    if (signal.kind() == QLatin1String("handled")) {
        return from == _client->ownId();
    }
    return from == session->peer.id && (!session->answerDevice || *session->answerDevice == device);
}

QCoro::Task<void> CallManager::_dispatch(Session session, CallSignal signal, qint64 device) {
    const QString &kind = signal.kind();
    if (kind == QLatin1String("answer")) {
        // `_onAnswer` moves the phase on to connecting, so a second answer no longer passes this
        // test.
        if (session->outgoing && session->phase == CallPhase::outgoing) {
            co_await _onAnswer(session, signal, device);
        }
    } else if (kind == QLatin1String("ice")) {
        // Until someone answers, several of the peer's devices may send candidates, so they are
        // filed by device and `_onAnswer` picks the right list.
        if (session->outgoing && !session->answerDevice) {
            QList<CallSignal> &early = session->earlyIce[device];
            // Bounds what one device can pile up: the 128th candidate is kept, the 129th is
            // dropped.
            if (early.size() < 128) {
                early.append(signal);
            }
        } else {
            _media.onIce(session, signal);
        }
    } else if (kind == QLatin1String("ringing")) {
        // Several devices may report ringing; only the first report changes anything.
        if (session->outgoing && !session->peerRinging && CallState::alive(session)) {
            session->peerRinging = true;
            emit changed();
        }
    } else if (kind == QLatin1String("reject")) {
        if (session->outgoing) {
            co_await _onReject(session, signal);
        }
    } else if (kind == QLatin1String("hangup")) {
        co_await _onHangup(session);
    } else if (kind == QLatin1String("handled")) {
        // If this device accepted the call itself, the phase is already past incoming and the
        // notice changes nothing.
        if (session->phase == CallPhase::incoming) {
            co_await _end(session, QStringLiteral("Ответ на другом устройстве"), QStringLiteral("ended"));
        }
    } else if (kind == QLatin1String("media")) {
        if (CallState::alive(session)) {
            _media.readPeerMedia(session, signal.data());
            emit changed();
        }
    } else if (kind == QLatin1String("reoffer")) {
        co_await _recovery.onReoffer(session, signal);
    } else if (kind == QLatin1String("reanswer")) {
        co_await _recovery.onReanswer(session, signal);
    }
}

QCoro::Task<void> CallManager::_onReject(Session session, CallSignal signal) {
    // A missing, non-string or unknown reason falls through to the plain "declined" text and
    // result.
    const auto reason = signal.data().find("reason");
    const QString why = reason != signal.data().end() && reason->is_string()
                            ? QString::fromStdString(reason->get<std::string>())
                            : QString();
    QString text = QStringLiteral("Звонок отклонён");
    QString result = QStringLiteral("declined");
    if (why == QLatin1String("busy")) {
        text = QStringLiteral("Занято");
        result = QStringLiteral("busy");
    } else if (why == QLatin1String("noaudio")) {
        text = QStringLiteral("У собеседника не работает звук");
        result = QStringLiteral("failed");
    }
    co_await _end(session, text, result, true, CallTones::busy());
}

QCoro::Task<void> CallManager::_onHangup(Session session) {
    // `activeSince` is set only by `_markActive`, so a hangup before the media connected counts as
    // missed.
    const QString result = session->activeSince ? QStringLiteral("ended") : QStringLiteral("missed");
    if (session->phase == CallPhase::incoming) {
        co_await _end(session, QStringLiteral("Пропущенный звонок"), result);
    } else {
        co_await _end(session, QStringLiteral("Звонок завершён"), result, false, CallTones::busy());
    }
}

// --- Sessions, ending, tones ---

void CallManager::_setSession(Session session) {
    _state.setSession(std::move(session));
    // A call begun while the previous end screen is still up takes over the existing object; the
    // old clearing timer then leaves it alone.
    if (!_awake) {
        _awake = std::make_unique<KeepAwake>();
    }
    emit changed();
}

// The phase is set to ended before the first suspension, so when a local hangup and a peer's
// signal meet, the second caller fails the check and returns. The tone, record and end screen
// therefore happen once. Timers and ringing stop before the network is involved.
QCoro::Task<void> CallManager::_end(Session session, QString text, QString result, bool notifyPeer,
                                    std::optional<QByteArray> tone) {
    if (!CallState::alive(session)) {
        co_return;
    }
    const Life life = _state.life();
    // Taken before the waits below, so the time spent sending the hangup and closing media is not
    // counted as talk.
    const qint64 elapsedMs = session->elapsed().count();
    session->phase = CallPhase::ended;
    session->endMessage = text;
    session->minimized = false;
    _ringTimer.cancel();
    _ticker.cancel();
    _recovery.stop();
    _ringer.stop();
    // Shows the end screen at once, without waiting for the hangup to go out.
    emit changed();
    if (notifyPeer) {
        co_await _sender.toPeer(session, QStringLiteral("hangup"));
        // The manager may have been destroyed during the wait; no member may be used after that.
        if (life.expired()) {
            co_return;
        }
    }
    co_await _media.close(session);
    if (life.expired()) {
        co_return;
    }
    // Started after `_ringer.stop()` above, which would otherwise cut it off.
    if (tone) {
        startDetached(_ringer.play(session, *tone, true), QStringLiteral("гудок"));
    }
    // Only the caller's side writes a record, so the two sides do not both write one. The length
    // is in whole seconds: 61,900 ms gives 61, and any result other than "ended" gives 0.
    if (session->outgoing) {
        _writeRecord(*session, result == QLatin1String("ended") ? elapsedMs / 1000 : 0, result);
    }
    // Length is tested first: a text of 61 characters gets the long time even when a tone plays.
    const int screenMs = text.size() > 60 ? _timings.endScreenLongMs
                         : tone           ? _timings.endScreenToneMs
                                          : _timings.endScreenMs;
    _clearLater(session, screenMs);
}

void CallManager::_writeRecord(const CallSession &session, qint64 seconds, const QString &result) {
    // The lambda captures nothing, since captures would die with the lambda while the detached
    // coroutine still runs. Parameters live in the coroutine's own frame.
    auto write = [](CallClient &client, qint64 chatId, qint64 seconds, QString result,
                    bool video) -> QCoro::Task<void> {
        try {
            co_await client.sendCallRecord(chatId, seconds, std::move(result), video);
        } catch (const std::exception &) {
            reportDetachedFailure(QStringLiteral("запись о звонке"), std::current_exception());
        }
    };
    startDetached(write(*_client, session.chatId, seconds, result, session.video), QStringLiteral("запись о звонке"));
}

void CallManager::_clearLater(const Session &session, int ms) {
    const std::weak_ptr<CallSession> weak = session;
    // With `this` as context, Qt drops the callback if the manager is destroyed first.
    QTimer::singleShot(ms, this, [this, weak] {
        const Session ended = weak.lock();
        // A new call may have replaced the ended one in the meantime; its session must not be
        // cleared by the old timer.
        if (!ended || ended != _state.session()) {
            return;
        }
        _state.setSession(nullptr);
        _ringer.stop();
        _awake.reset();
        emit changed();
    });
}

void CallManager::_failSetUp(const Session &session, const QString &what, std::exception_ptr error) {
    reportDetachedFailure(what, error);
    QString text = QStringLiteral("Не удалось начать звонок");
    try {
        // Rethrowing is the way to learn the type: an `ApiError` brings its own text for the user,
        // anything else keeps the general one.
        std::rethrow_exception(error);
    } catch (const ApiError &apiError) {
        text = apiError.message();
    } catch (...) {
    }
    startDetached(_end(session, text, QStringLiteral("failed"), true), QStringLiteral("звонок"));
}


// --- Placing ---

QCoro::Task<void> CallManager::start(qint64 chatId, UserPublic peer, bool video) {
    // Only a live call blocks a new one; a session on its end screen is simply replaced.
    if (CallState::alive(_state.session())) {
        throw ApiError(409, QStringLiteral("conflict"), QStringLiteral("Уже идёт звонок"));
    }
    if (!_client->ready()) {
        throw ApiError(503, QStringLiteral("server_error"),
                       QStringLiteral("Шифрование ещё запускается — подождите секунду"));
    }
    auto session = std::make_shared<CallSession>(chatId, uuidV4(), true, std::move(peer), video, _clock);
    _setSession(session);
    // Set-up goes on detached, so later failures reach the user through `_failSetUp` as the
    // session's end text, not as an error from `start`.
    startDetached(_place(session), QStringLiteral("звонок"));
    co_return;
}

QCoro::Task<void> CallManager::_place(Session session) {
    try {
        co_await _placeSteps(session);
    } catch (const std::exception &) {
        // An error that surfaces after the call has ended is dropped, so it cannot disturb the end
        // screen.
        if (CallState::alive(session)) {
            _failSetUp(session, QStringLiteral("звонок"), std::current_exception());
        }
    }
}

QCoro::Task<void> CallManager::_placeSteps(Session session) {
    const AudioCheck check = co_await _devices.checkAudio(session);
    if (!CallState::alive(session)) {
        co_return;
    }
    // The offer has not gone out yet, so the peer knows nothing of the call and needs no hangup.
    if (check.dead()) {
        co_await _end(session, check.deadText(), QStringLiteral("failed"));
        co_return;
    }
    session->outputProblem = check.outputText();
    session->localStream = std::make_shared<RtcMediaStream>(QStringLiteral("local"));
    co_await _devices.open(session, check, session->video, _timings.callerDevicesMs);
    if (!CallState::alive(session)) {
        co_return;
    }
    const std::shared_ptr<RtcPeerConnection> pc = co_await _media.createPc(session);
    if (!pc) {
        co_return;
    }
    // Has to come before `createOffer`, because an offer describes the connection as it stands at
    // that moment.
    _media.reserve(session, *pc);
    const RtcSessionDescription offer = co_await pc->createOffer(RtcOfferOptions{});
    co_await pc->setLocalDescription(offer);
    if (!CallState::alive(session)) {
        co_return;
    }
    startDetached(_ringer.play(session, CallTones::ringback(), false, true), QStringLiteral("гудок"));
    Json data = describedAs(offer.sdp, _media.describe(session), session->video);
    CallSignal signal = _sender.make(*session, QStringLiteral("offer"), std::move(data));
    co_await _sender.send(session->chatId, session->peer.id, std::move(signal), std::nullopt);
    if (!CallState::alive(session)) {
        co_return;
    }
    // Opened only after the offer was sent, so that candidates do not overtake the offer they
    // belong to.
    session->signalsOpen = true;
    _media.openIce(session);
    _media.sendMedia(session);
    // The limit is set after the send, so checking and opening devices does not use up ringing
    // time.
    _startLimit(session, _timings.ringMs, CallPhase::outgoing, QStringLiteral("Не отвечает"), QStringLiteral("missed"),
                true);
}

// --- Offers ---

QCoro::Task<void> CallManager::_onOffer(CallSignal signal, qint64 chatId, qint64 from, qint64 device) {
    // Another call's offer gets a "busy" reject, while a repeat of the live call's own offer is
    // ignored.
    if (const Session &live = _state.session(); CallState::alive(live)) {
        if (live->callId != signal.call()) {
            Json reason = Json::object();
            reason["reason"] = "busy";
            CallSignal busy(QStringLiteral("reject"), signal.call(), std::move(reason), _clock->wallMs());
            try {
                co_await _sender.send(chatId, from, std::move(busy), std::nullopt);
            } catch (const std::exception &) {
                // The caller runs into its own time limit.
            }
        }
        co_return;
    }
    if (!textOf(signal.data(), "sdp")) {
        co_return;
    }
    // Loading the profile suspends, and both the manager and the call situation can change
    // meanwhile. Life is checked here, a call begun in between by `_takeOffer`.
    const Life life = _state.life();
    CallClient &client = *_client;
    const std::optional<UserPublic> caller = co_await client.user(from);
    if (life.expired() || !caller) {
        co_return;
    }
    co_await _takeOffer(std::move(signal), chatId, *caller, device);
}

QCoro::Task<void> CallManager::_takeOffer(CallSignal signal, qint64 chatId, UserPublic caller, qint64 device) {
    // Returning to `_onOffer` lets its busy branch answer the caller.
    if (CallState::alive(_state.session())) {
        // A call was placed while the caller's profile loaded.
        co_await _onOffer(std::move(signal), chatId, caller.id, device);
        co_return;
    }
    const auto video = signal.data().find("video");
    // Only a JSON `true` makes it a video call; a missing key or a number such as 1 gives a voice
    // call.
    const bool isVideo = video != signal.data().end() && video->is_boolean() && video->get<bool>();
    auto session = std::make_shared<CallSession>(chatId, signal.call(), false, std::move(caller), isVideo, _clock);
    session->remoteOffer = textOf(signal.data(), "sdp");
    // Fixes the caller's device now, so `_matches` accepts the peer's further signals from that
    // device alone.
    session->answerDevice = device;
    _media.readPeerMedia(session, signal.data());
    _setSession(session);
    // The check runs while the call rings, and `accept` then awaits its result through the copy
    // kept in the session instead of starting a new one.
    Completer<AudioCheck> check;
    session->audioCheck = check;
    startDetached(_devices.runCheck(session, check), QStringLiteral("звук"));
    // Running out of time ends the ringing here without a hangup to the caller, who has a time
    // limit of their own.
    _startLimit(session, _timings.ringMs, CallPhase::incoming, QStringLiteral("Пропущенный звонок"),
                QStringLiteral("missed"), false);
    startDetached(_ringer.ring(session), QStringLiteral("гудок"));
    co_await _sender.toPeer(session, QStringLiteral("ringing"));
}

// --- Accepting ---

QCoro::Task<void> CallManager::accept(bool withVideo) {
    const Session session = _state.session();
    if (!session || session->phase != CallPhase::incoming) {
        co_return;
    }
    // Set before anything suspends, so a second `accept` or a late `decline` finds the call no
    // longer incoming and returns.
    session->phase = CallPhase::connecting;
    _ringTimer.cancel();
    _ringer.stop();
    emit changed();
    try {
        co_await _acceptSteps(session, withVideo);
    } catch (const std::exception &) {
        if (CallState::alive(session)) {
            _failSetUp(session, QStringLiteral("ответ"), std::current_exception());
        }
    }
}

QCoro::Task<void> CallManager::_acceptSteps(Session session, bool withVideo) {
    std::optional<AudioCheck> check;
    if (session->audioCheck) {
        // A local copy, so the wait does not depend on the session's field staying as it is.
        const Completer<AudioCheck> started = *session->audioCheck;
        check = co_await started;
    } else {
        check = co_await _devices.checkAudio(session);
    }
    if (!CallState::alive(session)) {
        co_return;
    }
    // Here the caller is waiting, so a reject goes out with the reason "noaudio", which
    // `_onReject` on the other side turns into its own text. `_end` then needs no hangup.
    if (check->dead()) {
        Json reason = Json::object();
        reason["reason"] = "noaudio";
        co_await _sender.toPeer(session, QStringLiteral("reject"), std::move(reason));
        co_await _end(session, check->deadText(), QStringLiteral("failed"));
        co_return;
    }
    session->outputProblem = check->outputText();
    session->localStream = std::make_shared<RtcMediaStream>(QStringLiteral("local"));
    // A voice answer keeps the camera off.
    co_await _devices.open(session, *check, session->video && withVideo, _timings.calleeDevicesMs);
    if (!CallState::alive(session)) {
        co_return;
    }
    const std::shared_ptr<RtcPeerConnection> pc = co_await _media.createPc(session);
    if (!pc) {
        co_return;
    }
    const QString offered = session->remoteOffer.value_or(QString());
    const RtcSessionDescription offer{QStringLiteral("offer"), CallQuality::withVideoBitrate(offered)};
    // WebRTC takes neither remote candidates nor `createAnswer` before the offer is set, so
    // flushing and answering follow it.
    co_await pc->setRemoteDescription(offer);
    session->remoteDescriptionSet = true;
    _media.flushRemoteIce(session);
    co_await _media.remoteTracksIn(session, CallMedia::sentTracks(offered));
    if (!CallState::alive(session)) {
        co_return;
    }
    // Done before `createAnswer`, so the answer reflects the adopted transceivers.
    _media.adoptTransceivers(session, *pc);
    const RtcSessionDescription answer = co_await pc->createAnswer();
    co_await pc->setLocalDescription(answer);
    if (!CallState::alive(session)) {
        co_return;
    }
    Json data = describedAs(answer.sdp, _media.describe(session));
    co_await _sender.toPeer(session, QStringLiteral("answer"), std::move(data));
    if (!CallState::alive(session)) {
        co_return;
    }
    // As when placing, candidates are let out only after the description they belong to.
    session->signalsOpen = true;
    _media.openIce(session);
    co_await _sender.toMyDevices(session);
    if (!CallState::alive(session)) {
        co_return;
    }
    _media.sendMedia(session, true);
    _watchConnecting(session);
}

// --- The caller's answer ---

QCoro::Task<void> CallManager::_onAnswer(Session session, CallSignal signal, qint64 device) {
    const std::optional<QString> sdp = textOf(signal.data(), "sdp");
    // Returns before changing anything, so the call keeps ringing and another device can still
    // answer.
    if (!sdp || !session->pc) {
        co_return;
    }
    // From here `_matches` refuses the peer's other devices, and `_dispatch` stops filing
    // candidates as early ones.
    session->answerDevice = device;
    session->phase = CallPhase::connecting;
    _media.readPeerMedia(session, signal.data());
    _ringTimer.cancel();
    _ringer.stop();
    emit changed();
    // Awaited so that the remote description is in place before the early candidates are replayed.
    co_await _applyAnswer(session, *sdp);
    // Candidates of the device that answered, in the order they came; the
    // other devices' go with the answer.
    const QList<CallSignal> early = session->earlyIce[device];
    session->earlyIce.clear();
    for (const CallSignal &ice : early) {
        _media.onIce(session, ice);
    }
}

QCoro::Task<void> CallManager::_applyAnswer(Session session, QString sdp) {
    try {
        const std::shared_ptr<RtcPeerConnection> pc = session->pc;
        const RtcSessionDescription answer{QStringLiteral("answer"), CallQuality::withVideoBitrate(sdp)};
        co_await pc->setRemoteDescription(answer);
        if (!CallState::alive(session)) {
            co_return;
        }
        session->remoteDescriptionSet = true;
        _media.flushRemoteIce(session);
        // Candidates gathered locally so far go to the peer, each in a signal of its own.
        // `as_const` keeps the loop from detaching a shared Qt container.
        for (const Json &candidate : std::as_const(session->localIce)) {
            Json ice = Json::object();
            ice["c"] = candidate;
            startDetached(_sender.toPeer(session, QStringLiteral("ice"), std::move(ice)), QStringLiteral("звонок"));
        }
        _media.sendMedia(session, true);
        _watchConnecting(session);
    } catch (const std::exception &) {
        reportDetachedFailure(QStringLiteral("answer"), std::current_exception());
        // Started detached because C++ does not allow `co_await` inside a catch handler.
        startDetached(_end(session, QStringLiteral("Не удалось соединиться"), QStringLiteral("failed"), true),
                      QStringLiteral("звонок"));
    }
}

// --- Declining and hanging up ---

QCoro::Task<void> CallManager::_declineSteps(Session session) {
    Json reason = Json::object();
    reason["reason"] = "declined";
    // The reject already tells the peer, so `_end` is called below without asking for a hangup.
    co_await _sender.toPeer(session, QStringLiteral("reject"), std::move(reason));
    co_await _sender.toMyDevices(session);
    co_await _end(session, QStringLiteral("Звонок отклонён"), QStringLiteral("declined"));
}

QCoro::Task<void> CallManager::_hangupSteps(Session session) {
    // Read before `_end` overwrites the phase. A call cancelled while ringing shows "cancelled"
    // but is recorded as "missed" with 0 seconds.
    const QString text = session->phase == CallPhase::outgoing ? QStringLiteral("Звонок отменён")
                                                               : QStringLiteral("Звонок завершён");
    const QString result = session->activeSince ? QStringLiteral("ended") : QStringLiteral("missed");
    co_await _end(session, text, result, true);
}

// --- Connecting and active ---

void CallManager::_startLimit(const Session &session, int ms, CallPhase phase, QString text, QString result,
                              bool notifyPeer) {
    // Held weakly, so a pending timer does not keep a finished session in memory.
    const std::weak_ptr<CallSession> weak = session;
    _ringTimer.start(ms, [this, weak, phase, text, result, notifyPeer] {
        const Session waiting = weak.lock();
        // A limit acts only in the phase it was set for: one for ringing does nothing once the
        // call is connecting.
        if (CallState::alive(waiting) && waiting->phase == phase) {
            startDetached(_end(waiting, text, result, notifyPeer), QStringLiteral("звонок"));
        }
    });
}

void CallManager::_watchConnecting(const Session &session) {
    // ICE can connect while set-up is still awaiting something, and then there is nothing left to
    // watch.
    if (session->phase == CallPhase::active) {
        return;
    }
    // Two stages: recovery gets its chance after `connectingRecoveryMs`, and the call fails if it
    // is still connecting after `connectingMs`.
    _recovery.watch(session, _timings.connectingRecoveryMs);
    _startLimit(session, _timings.connectingMs, CallPhase::connecting, QStringLiteral("Не удалось соединиться"),
                QStringLiteral("failed"), true);
}

// Runs on the first connection and again after each recovery. Both stop recovery and clear its
// notice; only the first goes on to start the call's clock and ticker.
void CallManager::_markActive(const Session &session) {
    if (!CallState::alive(session)) {
        return;
    }
    _recovery.stop();
    // The notice is recognised by its exact text, so this literal must stay equal to the one set
    // elsewhere. Other notices are left standing.
    if (session->notice == QStringLiteral("Связь восстанавливается…")) {
        session->notice.reset();
        emit changed();
    }
    if (session->phase == CallPhase::active) {
        return;
    }
    session->phase = CallPhase::active;
    // Monotonic time, so a change of the system clock does not alter the call's length.
    session->activeSince = _clock->monotonicMs();
    _ringTimer.cancel();
    _ringer.stop();
    // Emits `changed` though no field changed, so screens can redraw the running time; `_end` and
    // `_dispose` cancel it.
    _ticker.start(_timings.tickMs, [this] { emit changed(); }, true);
    _media.tuneVideo(session, session->sharing);
    _media.sendMedia(session, true);
    emit changed();
}

} // namespace tazu
