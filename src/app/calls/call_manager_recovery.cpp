/*
 * Keeps a call going when its connection drops, runs new offer and answer rounds, and shares the
 * screen. A drop seen by _onConnection arms the lost timer and leads to _recoverConnection, where
 * the outgoing side calls _renegotiate with an ICE restart. The peer answers in _onReoffer, and
 * _onReanswer completes session->renegotiation, the completer on which the offering side waits.
 * That field also serves as a lock, so a session has one round of its own at a time. Screen
 * sharing swaps the track on the existing video sender and needs a new round only when there is no
 * such sender.
 */
#include "app/calls/call_manager.h"

#include "app/calls/call_quality.h"
#include "app/rtc/rtc_engine.h"
#include "app/rtc/rtc_media_track.h"
#include "app/rtc/rtc_peer_connection.h"
#include "app/rtc/rtc_sender.h"
#include "util/detached.h"
#include "util/error.h"
#include "util/with_timeout.h"

namespace tazu {

namespace {

const QString kRecovering = QStringLiteral("Связь восстанавливается…");
const QString kNoScreen = QStringLiteral("Экран не показался");
// A restart allowed per call; after them the drop limits end it.
constexpr int kMaxRestarts = 2;

// Gives nullopt for a missing or non-string sdp, on which both signal handlers return without
// touching the connection.
std::optional<QString> sdpOf(const CallSignal &signal) {
    const auto found = signal.data().find("sdp");
    if (found == signal.data().end() || !found->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(found->get<std::string>());
}

// The peer's candidates after a restart count as new even when they repeat.
void restartIce(CallSession &session) {
    // Closes the gate again, so candidates of the new gathering wait until the new description has
    // been sent and _openIce is called.
    session.iceOpen = false;
    session.localIce.clear();
    session.heldIce.clear();
    session.seenRemoteIce.clear();
}

// Takes its own copy of the completer, which completes together with the copy kept in the session,
// and yields a value so the wait can be raced against a timeout.
QCoro::Task<bool> settled(Completer<> done) {
    co_await done;
    co_return true;
}

} // namespace

// --- The connection's state ---

void CallManager::_onConnection(const Session &session, RtcConnectionState state) {
    if (!_alive(session)) {
        return;
    }
    // The timers belong to the manager and may fire after the call, so they must not keep an ended
    // session alive.
    const std::weak_ptr<CallSession> weak = session;
    switch (state) {
    case RtcConnectionState::disconnected:
        _lostTimer.start(_timings.lostMs, [this, weak] {
            if (const Session lost = weak.lock(); _alive(lost)) {
                startDetached(_end(lost, QStringLiteral("Связь потеряна"), QStringLiteral("ended"), true),
                              QStringLiteral("звонок"));
            }
        });
        // A disconnected link often comes back by itself, so the restart is delayed, while the
        // lost timer already counts towards the end of the call.
        _startRecovery(session, _timings.dropRecoveryMs);
        break;
    case RtcConnectionState::failed:
        // A failed link does not heal without an ICE restart, so there is no delay here.
        startDetached(_recoverConnection(session), QStringLiteral("звонок"));
        // A timer started by an earlier disconnect keeps running; starting it again would push the
        // deadline back at each change of state.
        if (!_lostTimer.active()) {
            _lostTimer.start(_timings.lostMs, [this, weak] {
                if (const Session lost = weak.lock(); _alive(lost)) {
                    // A call that was once active has ended; one that never connected has failed.
                    const QString result = lost->activeSince ? QStringLiteral("ended") : QStringLiteral("failed");
                    startDetached(_end(lost, QStringLiteral("Не удалось соединиться"), result, true),
                                  QStringLiteral("звонок"));
                }
            });
        }
        break;
    case RtcConnectionState::connected:
        _markActive(session);
        break;
    default:
        break;
    }
}

void CallManager::_startRecovery(const Session &session, int ms) {
    const std::weak_ptr<CallSession> weak = session;
    _recoveryTimer.start(ms, [this, weak] {
        if (const Session live = weak.lock(); _alive(live)) {
            startDetached(_recoverConnection(live), QStringLiteral("звонок"));
        }
    });
}

QCoro::Task<void> CallManager::_recoverConnection(Session session) {
    // Just the outgoing side restarts, which keeps both sides from offering at the same moment. A
    // round already running also stops it here, since _renegotiate would return at once and a
    // restart would be used up for nothing. With kMaxRestarts at 2, the third attempt returns.
    if (!_alive(session) || !session->outgoing || session->phase == CallPhase::outgoing || session->recovering ||
        session->renegotiation || session->restarts >= kMaxRestarts) {
        co_return;
    }
    // Counted before the attempt, so a failed restart uses up one of the allowed ones too.
    session->restarts += 1;
    session->recovering = true;
    session->notice = kRecovering;
    emit changed();
    const Life life = _life;
    try {
        co_await _renegotiate(session, true);
    } catch (const std::exception &) {
        // The drop limits end a call that does not come back.
    }
    if (!life.expired()) {
        session->recovering = false;
    }
}

// --- Renegotiation ---

QCoro::Task<void> CallManager::_renegotiate(Session session, bool restart) {
    // The local copy keeps the connection object alive through the waits, even if _detachMedia
    // clears the session's pointer.
    const std::shared_ptr<RtcPeerConnection> pc = session->pc;
    if (!pc || session->renegotiation) {
        co_return;
    }
    Completer<> mine;
    // Set before the first co_await, so a second call made meanwhile sees the round and returns.
    session->renegotiation = mine;
    const Life life = _life;
    std::exception_ptr failure;
    try {
        if (restart) {
            // Must come before setLocalDescription, which starts gathering: the new candidates
            // have to find the gate closed and the old lists empty.
            restartIce(*session);
        }
        const RtcSessionDescription offer = co_await pc->createOffer(RtcOfferOptions{.iceRestart = restart});
        co_await pc->setLocalDescription(offer);
        if (!life.expired() && _alive(session)) {
            Json data = Json::object();
            data["sdp"] = offer.sdp.toStdString();
            data["iceRestart"] = restart;
            co_await _sendToPeer(session, QStringLiteral("reoffer"), std::move(data));
            if (!life.expired() && _alive(session)) {
                // Opened after the offer is sent, so the peer is not sent candidates for a
                // description it has not been given.
                _openIce(session);
                (void)co_await firstOfWithTimeout(settled(mine), std::chrono::milliseconds(_timings.renegotiationMs));
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Also releases the wait when it ran out.
    mine.complete();
    // Clears only this round's completer. One left behind would make later calls of _renegotiate
    // return without doing anything.
    if (!life.expired() && session->renegotiation == mine) {
        session->renegotiation.reset();
    }
    // Rethrown after the clean-up above, so a failed offer does not block the next round.
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> CallManager::_onReoffer(Session session, CallSignal signal) {
    const std::optional<QString> sdp = sdpOf(signal);
    const std::shared_ptr<RtcPeerConnection> pc = session->pc;
    if (!pc || !sdp || !_alive(session)) {
        co_return;
    }
    const Life life = _life;
    try {
        // An own offer is still open, so both sides have offered. The outgoing side ignores the
        // peer's offer and waits for its answer; the other side gives way.
        if (pc->signalingState() == RtcSignalingState::haveLocalOffer) {
            if (session->outgoing) {
                // Both offered at once: the caller's offer wins.
                co_return;
            }
            co_await pc->setLocalDescription(RtcSessionDescription{QStringLiteral("rollback"), QString()});
            // Ends the wait in _renegotiate for an answer that will not come, so that it can clear
            // session->renegotiation before the withdrawn offer is made again.
            if (session->renegotiation) {
                session->renegotiation->complete();
            }
            session->reofferAfterAnswer = true;
        }
        // Read before the offer is applied, because its track events may arrive while
        // setRemoteDescription runs. With 1 track before, the wait below ends at 2 or at its time
        // limit.
        const int tracksBefore = session->remoteTracks;
        const auto restart = signal.data().find("iceRestart");
        const bool iceRestart = restart != signal.data().end() && restart->is_boolean() && restart->get<bool>();
        if (iceRestart) {
            restartIce(*session);
        }
        const RtcSessionDescription offer{QStringLiteral("offer"), CallQuality::withVideoBitrate(*sdp)};
        co_await pc->setRemoteDescription(offer);
        if (life.expired()) {
            co_return;
        }
        // An ICE restart renews the path and not the tracks, so waiting for another track would
        // only delay the answer.
        if (!iceRestart) {
            co_await _remoteTracksIn(session, tracksBefore + 1);
        }
        if (!life.expired() && _alive(session)) {
            if (session->localStream) {
                _adoptTransceivers(session, *pc);
            }
            const RtcSessionDescription answer = co_await pc->createAnswer();
            co_await pc->setLocalDescription(answer);
            if (!life.expired() && _alive(session)) {
                Json data = Json::object();
                data["sdp"] = answer.sdp.toStdString();
                co_await _sendToPeer(session, QStringLiteral("reanswer"), std::move(data));
                if (!life.expired() && _alive(session)) {
                    _openIce(session);
                }
            }
        }
    } catch (const std::exception &) {
        // The call goes on with the description it had.
    }
    // Outside the try, so the withdrawn offer is repeated even if answering failed. The exchange
    // clears the flag, which makes it happen once.
    if (!life.expired() && std::exchange(session->reofferAfterAnswer, false) && _alive(session)) {
        startDetached(_renegotiate(session), QStringLiteral("звонок"));
    }
}

QCoro::Task<void> CallManager::_onReanswer(Session session, CallSignal signal) {
    const std::optional<QString> sdp = sdpOf(signal);
    const std::shared_ptr<RtcPeerConnection> pc = session->pc;
    if (!pc || !sdp || !_alive(session)) {
        co_return;
    }
    const Life life = _life;
    try {
        const RtcSessionDescription answer{QStringLiteral("answer"), CallQuality::withVideoBitrate(*sdp)};
        co_await pc->setRemoteDescription(answer);
    } catch (const std::exception &) {
        // The call goes on with the description it had.
    }
    // Completed even when the answer could not be applied; otherwise the offering side would wait
    // until its timeout.
    if (!life.expired() && session->renegotiation) {
        session->renegotiation->complete();
    }
}

// For a connection that has no video sender yet. addTrack creates one, but the peer learns of it
// only through a new offer, hence the renegotiation.
void CallManager::_addVideoSender(const Session &session, const std::shared_ptr<RtcMediaTrack> &track) {
    if (!session->pc || !session->localStream) {
        return;
    }
    try {
        session->videoSender = session->pc->addTrack(track);
        startDetached(_renegotiate(session), QStringLiteral("звонок"));
    } catch (const std::exception &) {
        // The peer goes on without this side's video.
    }
}

// --- Screen sharing ---

QList<RtcDisplaySource> CallManager::screenSources() const {
    // A failure to list sources looks the same to the caller as having none.
    try {
        return _rtc.displaySources();
    } catch (const std::exception &) {
        return {};
    }
}

QCoro::Task<void> CallManager::startScreen(std::optional<QString> sourceId) {
    // Holds on to the session that was current at the start, since _session may change during the
    // capture.
    const Session session = _session;
    if (!_alive(session) || session->sharing || session->screenStarting) {
        co_return;
    }
    // Set before the first co_await, so a second request while the first is still starting returns
    // at the check above.
    session->screenStarting = true;
    session->notice.reset();
    emit changed();
    const Life life = _life;
    try {
        co_await _startScreenSteps(session, std::move(sourceId));
    } catch (const std::exception &error) {
        if (life.expired()) {
            co_return;
        }
        // A refused permission is the user's or the system's own decision and shows no notice;
        // other failures do.
        if (!QString::fromUtf8(error.what()).startsWith(QLatin1String("NotAllowedError"))) {
            session->notice = kNoScreen;
        }
    }
    if (life.expired()) {
        co_return;
    }
    session->screenStarting = false;
    emit changed();
}

QCoro::Task<void> CallManager::_startScreenSteps(Session session, std::optional<QString> sourceId) {
    const Life life = _life;
    RtcCaptureRequest request;
    request.display = RtcDisplayRequest{.sourceId = std::move(sourceId), .frameRate = 15};
    const std::shared_ptr<RtcMediaStream> stream = co_await _rtc.capture(std::move(request));
    const std::shared_ptr<RtcMediaTrack> track = _videoOf(*stream);
    // Capture may take long enough for the call to end. The stream belongs to no session yet, so
    // it must be stopped here or the screen would go on being captured.
    if (!track || life.expired() || !_alive(session)) {
        _stopStream(stream);
        if (!track) {
            throw StateError(QStringLiteral("экран не отдал картинку"));
        }
        co_return;
    }
    session->screenStream = stream;
    session->sharing = true;
    // Before the senders exist, the stream just stays in the session, and _syncSenders sends it
    // when they are ready.
    if (session->sendersReady) {
        if (session->videoSender) {
            _sendTrack(session->videoSender, track);
        } else {
            _addVideoSender(session, track);
        }
    }
    _tuneVideo(session, true);
    _sendMedia(session);
}

void CallManager::stopScreen() {
    const Session session = _session;
    if (!session || !session->sharing) {
        return;
    }
    session->sharing = false;
    const std::shared_ptr<RtcMediaStream> screen = std::exchange(session->screenStream, nullptr);
    if (session->sendersReady) {
        // Puts the camera back in the screen's place; without a camera the track is null and the
        // sender stops sending video.
        _sendTrack(session->videoSender, session->camTrack);
    }
    _tuneVideo(session, false);
    _sendMedia(session);
    emit changed();
    // Stopped last, after the sender has been moved off the screen's track.
    _stopStream(screen);
}

} // namespace tazu
