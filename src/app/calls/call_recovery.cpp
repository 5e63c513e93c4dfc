/*
 * Carries a call through lost connections and new offers. onConnection() sets a drop limit and
 * leads to recover(), which restarts ICE through renegotiate() on the calling side. renegotiate()
 * sends an offer and waits; onReanswer() ends that wait, while onReoffer() answers the peer's
 * offer and settles the case where both sides offered. They meet in the session, where
 * `renegotiation` marks an offer in flight, and a life handle taken before the awaits tells
 * whether the call state is still there.
 */
#include "app/calls/call_recovery.h"

#include "app/calls/call_media.h"
#include "app/calls/call_quality.h"
#include "app/calls/call_sender.h"
#include "app/calls/call_state.h"
#include "app/rtc/rtc_media_track.h"
#include "app/rtc/rtc_peer_connection.h"
#include "app/rtc/rtc_sender.h"
#include "util/detached.h"
#include "util/with_timeout.h"

namespace tazu {

namespace {

const QString kRecovering = QStringLiteral("Связь восстанавливается…");
// A restart allowed per call; after them the drop limits end it.
constexpr int kMaxRestarts = 2;

// A missing or non-string "sdp" gives none, and the handlers then drop the signal.
std::optional<QString> sdpOf(const CallSignal &signal) {
    const auto found = signal.data().find("sdp");
    if (found == signal.data().end() || !found->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(found->get<std::string>());
}

// The peer's candidates after a restart count as new even when they repeat.
void restartIce(CallSession &session) {
    // openIce() is called again only after the new description has been handed to the sender, so
    // candidates do not overtake it.
    session.iceOpen = false;
    session.localIce.clear();
    session.heldIce.clear();
    session.seenRemoteIce.clear();
}

QCoro::Task<bool> settled(Completer<> done) {
    co_await done;
    co_return true;
}

} // namespace

CallRecovery::CallRecovery(CallState &state, CallMedia &media, CallSender &sender, CallTimings timings)
    : _state(state), _media(media), _sender(sender), _timings(timings) {}

// --- The connection's state ---

void CallRecovery::onConnection(const Session &session, RtcConnectionState state) {
    if (!CallState::alive(session)) {
        return;
    }
    const std::weak_ptr<CallSession> weak = session;
    switch (state) {
    case RtcConnectionState::disconnected:
        // The timer holds the session weakly: a pending limit neither keeps an ended call in
        // memory nor reports it as dropped.
        _lostTimer.start(_timings.lostMs, [this, weak] {
            if (const Session lost = weak.lock(); CallState::alive(lost)) {
                emit dropped(lost, QStringLiteral("Связь потеряна"), QStringLiteral("ended"));
            }
        });
        // A disconnected link can come back by itself, so the restart waits a little; a failed one
        // is restarted at once.
        watch(session, _timings.dropRecoveryMs);
        break;
    case RtcConnectionState::failed:
        startDetached(recover(session), QStringLiteral("звонок"));
        // A limit already running since the disconnect keeps its start, so a later failure does
        // not give the call more time.
        if (!_lostTimer.active()) {
            _lostTimer.start(_timings.lostMs, [this, weak] {
                if (const Session lost = weak.lock(); CallState::alive(lost)) {
                    const QString result = lost->activeSince ? QStringLiteral("ended") : QStringLiteral("failed");
                    emit dropped(lost, QStringLiteral("Не удалось соединиться"), result);
                }
            });
        }
        break;
    case RtcConnectionState::connected:
        // The timers are left running here; stop() is what cancels them.
        emit connected(session);
        break;
    default:
        break;
    }
}

void CallRecovery::stop() {
    _recoveryTimer.cancel();
    _lostTimer.cancel();
}

void CallRecovery::watch(const Session &session, int ms) {
    const std::weak_ptr<CallSession> weak = session;
    _recoveryTimer.start(ms, [this, weak] {
        if (const Session live = weak.lock(); CallState::alive(live)) {
            startDetached(recover(live), QStringLiteral("звонок"));
        }
    });
}

QCoro::Task<void> CallRecovery::recover(Session session) {
    // Only the calling side restarts, so the two sides do not offer against each other. Attempts
    // are counted, not successes: after two, a third call returns here.
    if (!CallState::alive(session) || !session->outgoing || session->phase == CallPhase::outgoing ||
        session->recovering || session->renegotiation || session->restarts >= kMaxRestarts) {
        co_return;
    }
    session->restarts += 1;
    session->recovering = true;
    session->notice = kRecovering;
    emit _state.changed();
    const CallState::Life life = _state.life();
    try {
        co_await renegotiate(session, true);
    } catch (const std::exception &) {
        // The drop limits end a call that does not come back.
    }
    if (!life.expired()) {
        session->recovering = false;
    }
}

// --- Renegotiation ---

QCoro::Task<void> CallRecovery::renegotiate(Session session, bool restart) {
    const std::shared_ptr<RtcPeerConnection> pc = session->pc;
    if (!pc || session->renegotiation) {
        co_return;
    }
    Completer<> mine;
    // The session's copy and `mine` must share one completion: onReanswer() completes the
    // session's copy, and the wait below is on `mine`.
    session->renegotiation = mine;
    const CallState::Life life = _state.life();
    std::exception_ptr failure;
    try {
        // Must come before the offer is set as the local description, since that starts gathering:
        // the new candidates have to find the lists empty and sending closed.
        if (restart) {
            restartIce(*session);
        }
        const RtcSessionDescription offer = co_await pc->createOffer(RtcOfferOptions{.iceRestart = restart});
        co_await pc->setLocalDescription(offer);
        if (!life.expired() && CallState::alive(session)) {
            Json data = Json::object();
            data["sdp"] = offer.sdp.toStdString();
            data["iceRestart"] = restart;
            co_await _sender.toPeer(session, QStringLiteral("reoffer"), std::move(data));
            if (!life.expired() && CallState::alive(session)) {
                _media.openIce(session);
                (void)co_await firstOfWithTimeout(settled(mine), std::chrono::milliseconds(_timings.renegotiationMs));
            }
        }
    } catch (...) {
        // The failure is held back so that the wait and the mark are cleared first, then passed on
        // to the caller.
        failure = std::current_exception();
    }
    // Also releases the wait when it ran out.
    mine.complete();
    // Clears only this round's mark. It is cleared after a timeout too, or every later
    // renegotiation would return at its first check.
    if (!life.expired() && session->renegotiation == mine) {
        session->renegotiation.reset();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> CallRecovery::onReoffer(Session session, CallSignal signal) {
    const std::optional<QString> sdp = sdpOf(signal);
    const std::shared_ptr<RtcPeerConnection> pc = session->pc;
    if (!pc || !sdp || !CallState::alive(session)) {
        co_return;
    }
    const CallState::Life life = _state.life();
    try {
        // If both sides add video at once, the caller ignores the peer's offer and keeps waiting
        // for its answer, while the called side withdraws its own offer, answers the caller's and
        // offers again at the end.
        if (pc->signalingState() == RtcSignalingState::haveLocalOffer) {
            if (session->outgoing) {
                // Both offered at once: the caller's offer wins.
                co_return;
            }
            co_await pc->setLocalDescription(RtcSessionDescription{QStringLiteral("rollback"), QString()});
            // The withdrawn offer will get no answer, so this ends the wait of this side's
            // renegotiate(). That call then clears the mark, which would otherwise stop the
            // repeated offer.
            if (session->renegotiation) {
                session->renegotiation->complete();
            }
            session->reofferAfterAnswer = true;
        }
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
        // An offer without a restart is expected to bring one more track: with 1 before, the wait
        // is for 2. A restart changes only the transport, so there is nothing to wait for.
        if (!iceRestart) {
            co_await _media.remoteTracksIn(session, tracksBefore + 1);
        }
        if (!life.expired() && CallState::alive(session)) {
            // Has to precede createAnswer(), because the answer is built from the transceivers as
            // they stand at that moment.
            if (session->localStream) {
                _media.adoptTransceivers(session, *pc);
            }
            const RtcSessionDescription answer = co_await pc->createAnswer();
            co_await pc->setLocalDescription(answer);
            if (!life.expired() && CallState::alive(session)) {
                Json data = Json::object();
                data["sdp"] = answer.sdp.toStdString();
                co_await _sender.toPeer(session, QStringLiteral("reanswer"), std::move(data));
                if (!life.expired() && CallState::alive(session)) {
                    _media.openIce(session);
                }
            }
        }
    } catch (const std::exception &) {
        // The call goes on with the description it had.
    }
    // The flag is cleared as it is read, so one withdrawn offer is repeated once, even when
    // answering the peer failed.
    if (!life.expired() && std::exchange(session->reofferAfterAnswer, false) && CallState::alive(session)) {
        startDetached(renegotiate(session), QStringLiteral("звонок"));
    }
}

QCoro::Task<void> CallRecovery::onReanswer(Session session, CallSignal signal) {
    const std::optional<QString> sdp = sdpOf(signal);
    const std::shared_ptr<RtcPeerConnection> pc = session->pc;
    if (!pc || !sdp || !CallState::alive(session)) {
        co_return;
    }
    const CallState::Life life = _state.life();
    try {
        const RtcSessionDescription answer{QStringLiteral("answer"), CallQuality::withVideoBitrate(*sdp)};
        co_await pc->setRemoteDescription(answer);
    } catch (const std::exception &) {
        // The call goes on with the description it had.
    }
    // Completed also when the answer was refused, so that renegotiate() does not sit out its whole
    // time limit.
    if (!life.expired() && session->renegotiation) {
        session->renegotiation->complete();
    }
}

void CallRecovery::addVideoSender(const Session &session, const std::shared_ptr<RtcMediaTrack> &track) {
    if (!session->pc || !session->localStream) {
        return;
    }
    try {
        session->videoSender = session->pc->addTrack(track);
        // A sender added now is not in the agreed description, so its track reaches the peer only
        // after a new offer and answer.
        startDetached(renegotiate(session), QStringLiteral("звонок"));
    } catch (const std::exception &) {
        // The peer goes on without this side's video.
    }
}

} // namespace tazu
