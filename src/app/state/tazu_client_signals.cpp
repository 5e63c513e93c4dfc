// Peer signals: sealed for the peer's devices, relayed by the server,
// opened here strictly in arrival order.

#include "app/state/tazu_client.h"

#include "app/state/e2e_model.h"
#include "e2e/e2e_engine.h"
#include "protocol/api_error.h"
#include "protocol/frame.h"
#include "protocol/incoming_frames.h"
#include "util/detached.h"

#include <cstdio>

namespace tazu {

namespace {

ApiError engineStarting() {
    // Reaches the caller when thrown from sendSignal; thrown from _openSignal it is caught and
    // reported by _openSignalInTurn.
    return ApiError(503, QStringLiteral("server_error"), QStringLiteral("Шифрование ещё запускается — подождите секунду"));
}

ApiError noLink(const QString &message) {
    // 0 is not an HTTP status: the failure was found on this side, not read from a server's
    // answer.
    return ApiError(0, QStringLiteral("network"), message);
}

} // namespace

// True means sendWhenOnline finished without an error, false that sealing gave no envelopes and no
// frame was sent. A lost link throws instead of returning false.
QCoro::Task<bool> TazuClient::sendSignal(qint64 chatId, qint64 userId, Json data, std::optional<qint64> deviceId,
                                         std::optional<QString> hint) {
    // The local shared_ptr keeps the engine alive while the sealing is suspended, even if the
    // model drops its own.
    const std::shared_ptr<E2eEngine> engine = _e2e->engine();
    if (!engine) {
        throw engineStarting();
    }
    QPointer<TazuClient> self(this);
    const qint64 scope = _generation;
    const QByteArray plain = PeerSignal::encode(data, chatId);
    const E2eEngine::Envelopes payloads = co_await engine->sealSignal(chatId, deviceId, plain, userId);
    if (payloads.isEmpty()) {
        co_return false;
    }
    // Sealed by the session that asked: never sent over another account's socket.
    if (!self || _generation != scope || !_realtime) {
        throw noLink(QStringLiteral("Нет связи с сервером"));
    }
    // Whatever building or sending the frame throws is swallowed, and the flag turns it into the
    // one link error below.
    bool sent = false;
    try {
        Json frame = Frame::signalSendFrame(chatId, hint, payloads, userId);
        co_await _realtime->sendWhenOnline(std::move(frame));
        sent = true;
    } catch (...) {
    }
    if (!sent) {
        throw noLink(QStringLiteral("Нет связи с сервером — попробуйте ещё раз"));
    }
    co_return true;
}

void TazuClient::_queueSignal(const J &frame) {
    // Read now, so a malformed frame fails as a frame; opened in turn later.
    const SignalFrame f = SignalFrame::fromJson(frame);
    // Not awaited: a QCoro task runs at once up to its first suspension, so signals reach the lock
    // in the order their frames were read.
    _openSignalInTurn(f.chatId, f.from, f.fromDevice, f.payload);
}

QCoro::Task<void> TazuClient::_openSignalInTurn(qint64 chatId, qint64 from, qint64 fromDevice, QByteArray payload) {
    // Held here too: the chain must outlive a client that goes away mid-turn.
    const std::shared_ptr<AsyncMutex> chain = _signalChain;
    QPointer<TazuClient> self(this);
    // The guard lives to the end of the coroutine, so the next signal starts only after this one
    // was opened and emitted, or has failed.
    const AsyncMutex::Guard turn = co_await chain->lock();
    if (!self) {
        co_return;
    }
    try {
        co_await _openSignal(chatId, from, fromDevice, std::move(payload));
    } catch (...) {
        // Nobody awaits this task, so an exception that left it would go unseen.
        reportDetachedFailure(QStringLiteral("сигнал"), std::current_exception());
    }
}

QCoro::Task<void> TazuClient::_openSignal(qint64 chatId, qint64 from, qint64 fromDevice, QByteArray payload) {
    // A signal that comes before the model is ready is dropped without a report.
    if (!_e2e->ready()) {
        co_return;
    }
    const std::shared_ptr<E2eEngine> engine = _e2e->engine();
    if (!engine) {
        throw engineStarting();
    }
    QPointer<TazuClient> self(this);
    const std::optional<QByteArray> plain = co_await engine->openSignal(from, fromDevice, std::move(payload));
    if (!plain) {
        std::fprintf(stderr, "сигнал от %lld/%lld не открылся\n", static_cast<long long>(from),
                     static_cast<long long>(fromDevice));
        co_return;
    }
    const Json data = PeerSignal::decode(*plain, chatId);
    // The client may have gone while the engine was opening the signal.
    if (self) {
        emit peerSignal(PeerSignal(chatId, from, fromDevice, data));
    }
}

} // namespace tazu
