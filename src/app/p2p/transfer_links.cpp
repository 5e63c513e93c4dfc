/*
 * Keeps the table of open transfer links and routes peer signals to them. An incoming signal
 * queues behind earlier ones with the same link id, then goes to a handler for offers and
 * refusals, or changes the link here for answers, candidates and goodbyes. newPc gives a link its
 * peer connection and wires local candidates back out through the link's signal queue. A link
 * leaves through drop, which clears the tables and closes it; the watchdog drops silent running
 * transfers the same way. Methods here suspend often, so they hold links by shared pointer and
 * check that this object still exists before using it again.
 */
#include "app/p2p/transfer_links.h"

#include "app/net/peer_signal.h"
#include "app/p2p/transfer_timings.h"
#include "app/p2p/transfer_wire.h"
#include "app/rtc/ice_servers.h"
#include "app/rtc/rtc_data_channel.h"
#include "app/rtc/rtc_engine.h"
#include "app/rtc/rtc_peer_connection.h"
#include "app/account/account_context.h"
#include "app/state/e2e_model.h"
#include "app/state/signed_in_session.h"
#include "util/detached.h"
#include "util/error.h"

#include <QPointer>
#include <QTimer>

#include <cstdio>

namespace tazu {

namespace {

const QString kLinksClosed = QStringLiteral("Передача закрыта");

// A candidate from a peer: the text and, when given, its m-line by id or index.
RtcIceCandidate candidateOf(const J &c) {
    RtcIceCandidate candidate;
    candidate.candidate = c.str("candidate");
    candidate.sdpMid = c.strOrNull("sdpMid");
    if (const std::optional<qint64> index = c.intOrNull("sdpMLineIndex")) {
        candidate.sdpMLineIndex = static_cast<int>(*index);
    }
    return candidate;
}

// An absent sdpMid or sdpMLineIndex is sent as an explicit null, so the three keys are present in
// each candidate.
Json candidateJson(const RtcIceCandidate &candidate) {
    return Json{{"candidate", jsonKey(candidate.candidate)},
                {"sdpMid", candidate.sdpMid ? Json(jsonKey(*candidate.sdpMid)) : Json()},
                {"sdpMLineIndex", candidate.sdpMLineIndex ? Json(*candidate.sdpMLineIndex) : Json()}};
}

// The id of the link a signal belongs to; empty when it names none.
QString linkIdOf(const PeerSignal &signal) {
    const Json *x = jsonField(signal.data(), "x");
    return x && x->is_string() ? jsonString(x->get<std::string>()) : QString();
}

} // namespace

TransferLinks::TransferLinks(SignedInSession &session, AccountContext &account, E2eModel &e2e, RtcEngine &rtc,
                             const TransferTimings &timings, Handlers handlers)
    : _session(session), _account(account), _e2e(e2e), _rtc(rtc), _timings(timings),
      _handlers(std::move(handlers)) {}

void TransferLinks::addServing(const TransferLinkPtr &link, const QString &shareId) {
    _links.insert(link->x, link);
    _serving.insert(link->x, shareId);
}

void TransferLinks::addFetching(const TransferLinkPtr &link, const QString &key) {
    _links.insert(link->x, link);
    _fetching.insert(link->x, key);
}

// An entry of _serving without an open link under the same id is skipped, so callers get no null
// link.
QList<TransferLinks::Served> TransferLinks::served() const {
    QList<Served> found;
    for (auto it = _serving.cbegin(); it != _serving.cend(); ++it) {
        if (const TransferLinkPtr link = _links.value(it.key())) {
            found.append({it.value(), link});
        }
    }
    return found;
}

void TransferLinks::onSignal(const PeerSignal &signal) {
    startDetached(_handleInTurn(signal), QStringLiteral("сигнал файла"));
}

// The signal is taken by value because the coroutine outlives the reference onSignal was given.
QCoro::Task<void> TransferLinks::_handleInTurn(PeerSignal signal) {
    QPointer<TransferLinks> self(this);
    // A link's candidates wait for its offer or answer; an offer that waits
    // for the server must not hold back the answers of other links.
    const QString key = linkIdOf(signal);
    // The local shared pointer keeps the mutex alive across the awaits, even if the table entry or
    // this whole object goes away meanwhile.
    std::shared_ptr<AsyncMutex> chain = _linkChains.value(key);
    if (!chain) {
        chain = std::make_shared<AsyncMutex>();
        _linkChains.insert(key, chain);
    }
    AsyncMutex::Guard guard = co_await chain->lock();
    if (self && !_disposed) {
        try {
            co_await _handle(std::move(signal));
        } catch (...) {
            // Catching here lets the code below run after a failed signal too, so the next one for
            // this link gets its turn.
            reportDetachedFailure(QStringLiteral("сигнал файла"), std::current_exception());
        }
    }
    // Released before the test below, which would otherwise see this coroutine's own lock and
    // never remove the entry. The comparison with chain spares a newer mutex stored under the same
    // key.
    guard.release();
    if (self && !chain->isLocked() && _linkChains.value(key) == chain) {
        _linkChains.remove(key);
    }
}

QCoro::Task<void> TransferLinks::_handle(PeerSignal signal) {
    if (!_e2e.ready()) {
        co_return;
    }
    const QString kind = signal.kind();
    // An offer goes out before the lookup below, since its link is not in the table yet.
    if (kind == QStringLiteral("fx-offer")) {
        co_await _handlers.offer(std::move(signal));
        co_return;
    }
    const J data = J::of(signal.data());
    const Json *x = jsonField(signal.data(), "x");
    if (!x || !x->is_string()) {
        co_return;
    }
    const TransferLinkPtr link = _links.value(jsonString(x->get<std::string>()));
    // Knowing a link's id is not enough: the signal must also come from the chat, peer and device
    // the link was made for.
    if (!link || link->chat != signal.chat() || link->peer != signal.peer() || link->device != signal.device()) {
        co_return;
    }
    if (kind == QStringLiteral("fx-answer")) {
        co_await _onAnswer(link, std::move(signal));
    } else if (kind == QStringLiteral("fx-ice")) {
        const std::optional<J> c = data.objOrNull("c");
        if (!c) {
            co_return;
        }
        // Equality makes the notice appear once per link. Candidate 129 finds the count at 128,
        // prints, raises it to 129 and is dropped; candidate 130 finds 129 and is dropped
        // silently.
        if (link->remoteIce == maxLinkCandidates) {
            std::fprintf(stderr, "передача: больше %d ICE-кандидатов от одного устройства — остальные пропускаю\n",
                         maxLinkCandidates);
        }
        if (++link->remoteIce > maxLinkCandidates) {
            co_return;
        }
        const RtcIceCandidate candidate = candidateOf(*c);
        // A peer connection needs its remote description before it can take candidates, so early
        // ones wait in pendingIce for flushIce.
        if (!link->answered) {
            link->pendingIce.append(candidate);
        } else if (link->pc) {
            try {
                link->pc->addIceCandidate(candidate);
            } catch (...) {
                reportDetachedFailure(QStringLiteral("ICE"), std::current_exception());
            }
        }
    } else if (kind == QStringLiteral("fx-err")) {
        co_await _handlers.refused(link, std::move(signal));
    } else if (kind == QStringLiteral("fx-bye")) {
        co_await drop(link);
    }
}

// Takes the first answer only; a repeated one, or one without a text sdp, changes nothing.
QCoro::Task<void> TransferLinks::_onAnswer(TransferLinkPtr link, PeerSignal signal) {
    const Json *sdp = jsonField(signal.data(), "sdp");
    if (!sdp || !sdp->is_string() || link->answered) {
        co_return;
    }
    // The LAN offer and its attempt are stored before answer completes, so the code that wakes on
    // the answer already finds them.
    if (const Json *lan = jsonField(signal.data(), "lan")) {
        link->lan = LanOffer::fromJson(*lan);
        if (link->lan) {
            link->lanAttempt.emplace();
        }
    }
    if (auto pc = link->pc) {
        RtcSessionDescription answer{QStringLiteral("answer"), jsonString(sdp->get<std::string>())};
        co_await pc->setRemoteDescription(std::move(answer));
    }
    // Set after the remote description is in place, because from here on candidates go straight to
    // the connection.
    link->answered = true;
    link->answer.complete();
    co_await flushIce(link);
}

QCoro::Task<void> TransferLinks::flushIce(TransferLinkPtr link) {
    const QList<RtcIceCandidate> pending = std::exchange(link->pendingIce, {});
    for (const RtcIceCandidate &candidate : pending) {
        if (!link->pc) {
            co_return;
        }
        // Caught per candidate, so one that is rejected does not cost the link the rest.
        try {
            link->pc->addIceCandidate(candidate);
        } catch (...) {
            reportDetachedFailure(QStringLiteral("ICE"), std::current_exception());
        }
    }
}

QCoro::Task<std::shared_ptr<RtcPeerConnection>> TransferLinks::newPc(TransferLinkPtr link) {
    QPointer<TransferLinks> self(this);
    Json servers = co_await fetchIceServers(_account.currentApi());
    if (!self) {
        throw StateError(kLinksClosed);
    }
    std::shared_ptr<RtcPeerConnection> pc = co_await _rtc.createPeerConnection(std::move(servers));
    // The link may have been closed while the connection was being made. It does not hold the
    // connection yet, so its own close() could not reach it and it is closed here.
    if (!self || link->closed) {
        pc->close();
        throw StateError(kLinksClosed);
    }
    link->pc = pc;
    SignedInSession *session = &_session;
    // The link owns the queue and the queue owns this callback, so a strong pointer would form a
    // cycle and the link would never be freed.
    std::weak_ptr<TransferLink> weak = link;
    link->signalQueue = std::make_shared<TransferSignals>([session, weak](Json signal) -> QCoro::Task<bool> {
        const TransferLinkPtr owner = weak.lock();
        if (!owner) {
            // The outer lambda is no coroutine, so its captures are not needed after it returns; a
            // small captureless one supplies the finished false result.
            return []() -> QCoro::Task<bool> { co_return false; }();
        }
        return session->sendSignal(owner->chat, owner->peer, std::move(signal), owner->device);
    });
    connect(pc.get(), &RtcPeerConnection::iceCandidate, this, [weak](const RtcIceCandidate &candidate) {
        const TransferLinkPtr owner = weak.lock();
        if (!owner || owner->closed || candidate.candidate.isEmpty() || !owner->signalQueue) {
            return;
        }
        Json signal{{"k", "fx-ice"}, {"x", jsonKey(owner->x)}, {"c", candidateJson(candidate)}};
        startDetached(owner->signalQueue->candidate(std::move(signal)), QStringLiteral("ICE"));
    });
    connect(pc.get(), &RtcPeerConnection::connectionStateChanged, this, [weak](RtcConnectionState state) {
        const TransferLinkPtr owner = weak.lock();
        if (owner && owner->dc && (state == RtcConnectionState::failed || state == RtcConnectionState::closed)) {
            owner->dc->close();
        }
    });
    co_return pc;
}

// The tables are cleared before the await, so no lookup finds a link that is closing. Dropping
// twice is harmless: the removals find nothing and close() returns at once.
QCoro::Task<void> TransferLinks::drop(TransferLinkPtr link) {
    _links.remove(link->x);
    _serving.remove(link->x);
    _fetching.remove(link->x);
    co_await link->close();
}

QCoro::Task<void> TransferLinks::bye(TransferLinkPtr link) {
    Json bye{{"k", "fx-bye"}, {"x", jsonKey(link->x)}};
    try {
        co_await _session.sendSignal(link->chat, link->peer, std::move(bye), link->device);
    } catch (...) {
        // The peer's watchdog closes its side anyway.
    }
}

QCoro::Task<void> TransferLinks::end(TransferLinkPtr link, bool failed) {
    QPointer<TransferLinks> self(this);
    // A link the peer ended with fx-bye is already closed by drop, so the failure that follows in
    // its transfer sends no goodbye back.
    if (failed && !link->closed) {
        co_await bye(link);
        if (!self) {
            co_return;
        }
    }
    co_await drop(link);
}

void TransferLinks::dispose() {
    if (_disposed) {
        return;
    }
    _disposed = true;
    delete _watchdog;
    _watchdog = nullptr;
    // Copied before the tables are cleared, since these pointers keep the links alive until their
    // closing has been started below.
    const auto links = _links.values();
    _links.clear();
    _serving.clear();
    _fetching.clear();
    for (const TransferLinkPtr &link : links) {
        startDetached(link->close(), QStringLiteral("передача"));
    }
}

// --- The watchdog ---

void TransferLinks::watch() {
    if (_watchdog || _disposed) {
        return;
    }
    _watchdog = new QTimer(this);
    connect(_watchdog, &QTimer::timeout, this, [this] { _watch(); });
    _watchdog->start(_timings.watchdogTick);
}

// The timer stops itself on the first tick that finds no links, so watch() has to be called again
// once new ones are added.
void TransferLinks::_watch() {
    if (_links.isEmpty()) {
        // This runs inside the timer's own timeout signal, so the timer must not be deleted on the
        // spot.
        _watchdog->deleteLater();
        _watchdog = nullptr;
        return;
    }
    const qint64 limit = _timings.silenceLimit.count();
    // values() returns a separate list, which lets drop remove links from _links during the loop.
    for (const TransferLinkPtr &link : _links.values()) {
        if (link->lastActivity.elapsed() <= limit) {
            continue;
        }
        std::fprintf(stderr, "передача %s: тишина %lld с — закрываю\n", qUtf8Printable(wire::printable(link->x)),
                     static_cast<long long>(limit / 1000));
        if (link->channel && link->started) {
            // A running transfer is ended by dropping its whole link, not by
            // closing the channel alone: a channel whose peer is gone waits
            // for bytes that never leave, and its link would be closed again
            // on every tick. The transfer ends as a broken link.
            startDetached(drop(link), QStringLiteral("передача"));
        } else {
            _handlers.silent(link);
        }
    }
}

} // namespace tazu
