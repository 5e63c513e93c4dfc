// Incoming transfer signals, the peer connection of a link, and link teardown.

#include "app/p2p/file_transfers.h"

#include "app/net/peer_signal.h"
#include "app/p2p/receive_sink.h"
#include "app/p2p/transfer_link.h"
#include "app/p2p/transfer_wire.h"
#include "app/rtc/ice_servers.h"
#include "app/rtc/rtc_data_channel.h"
#include "app/rtc/rtc_engine.h"
#include "app/rtc/rtc_peer_connection.h"
#include "app/state/e2e_model.h"
#include "app/state/tazu_client.h"
#include "util/detached.h"

#include <QTimer>

#include <cstdio>

namespace tazu {

namespace {

const QString kOfferBusy = QStringLiteral("Отправитель сейчас отдаёт файлы другим — попробуйте чуть позже");
const QString kOfferDenied = QStringLiteral("Этот файл вам недоступен");
const QString kOfferGone = QStringLiteral("Отправитель больше не раздаёт этот файл");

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

// The counterpart of candidateOf. A missing sdpMid or sdpMLineIndex is written as null, so the
// three keys are there in every case.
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

// A signal handler cannot wait, so the work runs detached; _handleInTurn takes its own copy of the
// signal because the reference may not outlive this call.
void FileTransfers::_onSignal(const PeerSignal &signal) {
    startDetached(_handleInTurn(signal), QStringLiteral("сигнал файла"));
}

// Handles the signals of one link one at a time, using a mutex per link id, while other links go
// on in parallel. Signals that name no link share the mutex stored under the empty id.
QCoro::Task<void> FileTransfers::_handleInTurn(PeerSignal signal) {
    QPointer<FileTransfers> self(this);
    // A link's candidates wait for its offer or answer; an offer that waits
    // for the server must not hold back the answers of other links.
    const QString key = linkIdOf(signal);
    // The local shared pointer keeps the mutex alive for this call even after its map entry has
    // been removed.
    std::shared_ptr<AsyncMutex> chain = _linkChains.value(key);
    if (!chain) {
        chain = std::make_shared<AsyncMutex>();
        _linkChains.insert(key, chain);
    }
    AsyncMutex::Guard guard = co_await chain->lock();
    if (self && !_disposed) {
        // Caught here so that a failing signal still releases the chain and lets the next signal
        // of the link run.
        try {
            co_await _handle(std::move(signal));
        } catch (...) {
            reportDetachedFailure(QStringLiteral("сигнал файла"), std::current_exception());
        }
    }
    // Released before the test below, which would otherwise see the lock of this very call. The
    // entry is removed only when nobody holds the chain and it is still the registered one, so the
    // map does not grow with each link.
    guard.release();
    if (self && !chain->isLocked() && _linkChains.value(key) == chain) {
        _linkChains.remove(key);
    }
}

// Sorts signals by kind. An offer is passed on first, as it needs no existing link; the other
// kinds need one that is registered under their x.
QCoro::Task<void> FileTransfers::_handle(PeerSignal signal) {
    if (!_client.e2e().ready()) {
        co_return;
    }
    const QString kind = signal.kind();
    if (kind == QStringLiteral("fx-offer")) {
        co_await _onOffer(std::move(signal));
        co_return;
    }
    const J data = J::of(signal.data());
    const Json *x = jsonField(signal.data(), "x");
    if (!x || !x->is_string()) {
        co_return;
    }
    const LinkPtr link = _links.value(jsonString(x->get<std::string>()));
    // Knowing the link id is not enough: chat, peer and device must also match, so a signal from
    // another device of the same peer is ignored.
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
        // The message appears once per link. With a limit of N, candidate N+1 finds the count
        // equal to N, is reported and then dropped; later ones find a higher count and are dropped
        // silently.
        if (link->remoteIce == maxLinkCandidates) {
            std::fprintf(stderr, "передача: больше %d ICE-кандидатов от одного устройства — остальные пропускаю\n",
                         maxLinkCandidates);
        }
        if (++link->remoteIce > maxLinkCandidates) {
            co_return;
        }
        const RtcIceCandidate candidate = candidateOf(*c);
        // A peer connection takes candidates only after its remote description is set, so early
        // ones wait in pendingIce until _onAnswer flushes them.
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
        co_await _onError(link, std::move(signal));
    } else if (kind == QStringLiteral("fx-bye")) {
        // The peer has ended the transfer itself, so no goodbye is sent back.
        co_await _drop(link);
    }
}

// Accepts the first answer of a link and ignores a repeated one or one without an SDP text. The
// LAN offer is stored first, then the description is applied, and only then is whoever waits on
// link->answer woken.
QCoro::Task<void> FileTransfers::_onAnswer(LinkPtr link, PeerSignal signal) {
    const Json *sdp = jsonField(signal.data(), "sdp");
    if (!sdp || !sdp->is_string() || link->answered) {
        co_return;
    }
    if (const Json *lan = jsonField(signal.data(), "lan")) {
        link->lan = LanOffer::fromJson(*lan);
        if (link->lan) {
            // Created only when the offer could be read, and before link->answer completes, so
            // that a waiter sees both fields already in their final state.
            link->lanAttempt.emplace();
        }
    }
    // The local copy keeps the connection alive during the wait, even if the link is closed and
    // lets go of it.
    if (auto pc = link->pc) {
        RtcSessionDescription answer{QStringLiteral("answer"), jsonString(sdp->get<std::string>())};
        co_await pc->setRemoteDescription(std::move(answer));
    }
    // Set after the description is in place, because from now on _handle gives new candidates
    // straight to the connection.
    link->answered = true;
    link->answer.complete();
    co_await _flushIce(link);
}

QCoro::Task<void> FileTransfers::_onError(LinkPtr link, PeerSignal signal) {
    // Looked up before _drop, which erases the _fetching entry that leads from the link to its
    // download.
    const StatePtr state = _downloads.value(_fetching.value(link->x));
    link->answer.complete();
    QPointer<FileTransfers> self(this);
    co_await _drop(link);
    if (!self || !state) {
        co_return;
    }
    // The download may have moved on to another link during the wait; that one must stay.
    if (state->link == link) {
        state->link.reset();
    }
    if (state->sink) {
        co_await state->sink->pause();
    }
    const Json *e = jsonField(signal.data(), "e");
    const std::string code = e && e->is_string() ? e->get<std::string>() : std::string();
    if (self) {
        // The codes busy and denied have their own texts. Anything else, including a missing code
        // or one that is not a string, is shown as a file no longer offered.
        _fail(state, code == "busy" ? kOfferBusy : code == "denied" ? kOfferDenied : kOfferGone);
    }
}

// Takes the whole list out before adding, so that no candidate is added twice. A refused candidate
// is reported and the rest still follow.
QCoro::Task<void> FileTransfers::_flushIce(LinkPtr link) {
    const QList<RtcIceCandidate> pending = std::exchange(link->pendingIce, {});
    for (const RtcIceCandidate &candidate : pending) {
        if (!link->pc) {
            co_return;
        }
        try {
            link->pc->addIceCandidate(candidate);
        } catch (...) {
            reportDetachedFailure(QStringLiteral("ICE"), std::current_exception());
        }
    }
}

QCoro::Task<Json> FileTransfers::_iceServers() {
    co_return co_await fetchIceServers(_client.currentApi());
}

// Creates the peer connection of a link and ties its events to it. It throws when this object or
// the link has ended during one of the waits, so a caller that gets a result has a link with pc
// and signalQueue set.
QCoro::Task<std::shared_ptr<RtcPeerConnection>> FileTransfers::_newPc(LinkPtr link) {
    QPointer<FileTransfers> self(this);
    Json servers = co_await _iceServers();
    if (!self) {
        throw StateError(QStringLiteral("Передача закрыта"));
    }
    std::shared_ptr<RtcPeerConnection> pc = co_await _rtc.createPeerConnection(std::move(servers));
    if (!self || link->closed) {
        // The connection is not stored in the link yet, so the link's own close could not reach it
        // and it has to be closed here.
        pc->close();
        throw StateError(QStringLiteral("Передача закрыта"));
    }
    link->pc = pc;
    TazuClient *client = &_client;
    // The link owns the queue and the connection, and their callbacks need the link. A strong
    // pointer in them would form a cycle that keeps all three alive.
    std::weak_ptr<Link> weak = link;
    link->signalQueue = std::make_shared<TransferSignals>([client, weak](Json signal) -> QCoro::Task<bool> {
        const LinkPtr owner = weak.lock();
        if (!owner) {
            return []() -> QCoro::Task<bool> { co_return false; }();
        }
        return client->sendSignal(owner->chat, owner->peer, std::move(signal), owner->device);
    });
    connect(pc.get(), &RtcPeerConnection::iceCandidate, this, [weak](const RtcIceCandidate &candidate) {
        const LinkPtr owner = weak.lock();
        // WebRTC marks the end of gathering with an empty candidate, which is not sent on. A
        // candidate that arrives after the link has closed is dropped too.
        if (!owner || owner->closed || candidate.candidate.isEmpty() || !owner->signalQueue) {
            return;
        }
        Json signal{{"k", "fx-ice"}, {"x", jsonKey(owner->x)}, {"c", candidateJson(candidate)}};
        startDetached(owner->signalQueue->candidate(std::move(signal)), QStringLiteral("ICE"));
    });
    connect(pc.get(), &RtcPeerConnection::connectionStateChanged, this, [weak](RtcConnectionState state) {
        const LinkPtr owner = weak.lock();
        // Closing the data channel lets its user see that the connection has ended. Only failed
        // and closed do so, since a WebRTC connection that is merely disconnected can recover.
        if (owner && owner->dc && (state == RtcConnectionState::failed || state == RtcConnectionState::closed)) {
            owner->dc->close();
        }
    });
    co_return pc;
}

QCoro::Task<void> TransferLink::close() {
    if (closed) {
        co_return;
    }
    // Set before the first wait, so a second call returns at once, possibly while the first is
    // still closing the channel.
    closed = true;
    if (signalQueue) {
        signalQueue->close();
    }
    if (dc) {
        dc->close();
    }
    if (pc) {
        pc->close();
    }
    // Copied before the completers below wake their waiters, which may change the link while this
    // coroutine is suspended.
    const auto chosen = channel;
    const auto server = lanServer;
    const auto read = source;
    if (lanAttempt) {
        // Settles what others may be waiting for: the LAN attempt counts as lost, and a wait for
        // the answer ends although none came.
        lanAttempt->complete(false);
    }
    answer.complete();
    try {
        if (chosen) {
            co_await chosen->close();
        }
        if (server) {
            co_await server->close();
        }
        if (read) {
            co_await read->close();
        }
    } catch (...) {
        // Closing never fails a transfer's end.
    }
}

// Takes the link out of the three maps before closing it, so that no signal or watchdog tick finds
// it while close waits. Dropping a link twice does no harm: the entries are gone and close returns
// early.
QCoro::Task<void> FileTransfers::_drop(LinkPtr link) {
    _links.remove(link->x);
    _serving.remove(link->x);
    _fetching.remove(link->x);
    co_await link->close();
}

// Only informs the peer and leaves the local link as it is, so a _drop has to follow. Send
// failures are swallowed so that they cannot keep the caller from reaching that step.
QCoro::Task<void> FileTransfers::_bye(LinkPtr link) {
    Json bye{{"k", "fx-bye"}, {"x", jsonKey(link->x)}};
    try {
        co_await _client.sendSignal(link->chat, link->peer, std::move(bye), link->device);
    } catch (...) {
        // The peer's watchdog closes its side anyway.
    }
}

// --- The watchdog ---

void FileTransfers::_ensureWatchdog() {
    // Keeps to one timer at a time, and starts none once the object is disposed.
    if (_watchdog || _disposed) {
        return;
    }
    _watchdog = new QTimer(this);
    connect(_watchdog, &QTimer::timeout, this, [this] { _watch(); });
    _watchdog->start(_options.timings.watchdogTick);
}

void FileTransfers::_watch() {
    if (_links.isEmpty()) {
        // The timer is deleted later because this code runs inside its own timeout signal.
        // Clearing the pointer lets _ensureWatchdog start a new one for the next link.
        _watchdog->deleteLater();
        _watchdog = nullptr;
        return;
    }
    const qint64 limit = _options.timings.silenceLimit.count();
    // The loop walks over a copy of the links, as _drop removes entries from _links.
    for (const LinkPtr &link : _links.values()) {
        // Silence of exactly the limit is still accepted. The limit is in milliseconds, so 30000
        // is printed below as 30.
        if (link->lastActivity.elapsed() <= limit) {
            continue;
        }
        std::fprintf(stderr, "передача %s: тишина %lld с — закрываю\n", qUtf8Printable(wire::printable(link->x)),
                     static_cast<long long>(limit / 1000));
        const StatePtr state = _downloads.value(_fetching.value(link->x));
        const bool running = link->channel && link->started;
        // Three cases drop the link: its transfer has started, no download belongs to it, or its
        // download already uses another link. What remains is a download whose current link never
        // got going, and _notConnected deals with that.
        if (running || !state || _linkOf(state) != link) {
            // A running transfer is ended by dropping its whole link, not by
            // closing the channel alone: a channel whose peer is gone waits
            // for bytes that never leave, and its link would be closed again
            // on every tick. The transfer ends as a broken link.
            startDetached(_drop(link), QStringLiteral("передача"));
        } else {
            startDetached(_notConnected(state, link), QStringLiteral("скачивание"));
        }
    }
}

} // namespace tazu
