/*
 * Builds call signals and hands them to the client one at a time. toPeer() and toMyDevices() both
 * go through send(), where a mutex makes each signal wait for the one before, so an offer leaves
 * ahead of candidates asked for after it. The two wrappers keep failures from their callers;
 * send() itself throws.
 */
#include "app/calls/call_sender.h"

#include "app/calls/call_client.h"
#include "app/calls/call_clock.h"
#include "app/calls/call_state.h"
#include "protocol/api_error.h"
#include "util/async_mutex.h"
#include "util/detached.h"

namespace tazu {

namespace {

// Hints the server may read beside a sealed signal.
std::optional<QString> hintOf(const CallSignal &signal) {
    const QString &kind = signal.kind();
    if (kind == QLatin1String("offer")) {
        const auto video = signal.data().find("video");
        // A missing or non-boolean "video" counts as a call without video.
        const bool isVideo = video != signal.data().end() && video->is_boolean() && video->get<bool>();
        return isVideo ? QStringLiteral("video") : QStringLiteral("call");
    }
    if (kind == QLatin1String("hangup") || kind == QLatin1String("reject") || kind == QLatin1String("handled")) {
        return QStringLiteral("end");
    }
    return std::nullopt;
}

} // namespace

CallSender::CallSender(CallClient &client, std::shared_ptr<const CallClock> clock, const CallState &state)
    : _client(client), _clock(std::move(clock)), _state(state), _chain(std::make_shared<AsyncMutex>()) {}

CallSignal CallSender::make(const CallSession &session, const QString &kind, Json data) const {
    return CallSignal(kind, session.callId, std::move(data), _clock->wallMs());
}

QCoro::Task<void> CallSender::send(qint64 chatId, qint64 userId, CallSignal signal, std::optional<qint64> device) {
    const CallState::Life life = _state.life();
    // This copy keeps the mutex alive for sends still waiting when the sender goes away. `guard`
    // is declared after it and so unlocks before the copy is released.
    const std::shared_ptr<AsyncMutex> chain = _chain;
    auto guard = co_await chain->lock();
    if (life.expired()) {
        co_return;
    }
    const std::optional<QString> hint = hintOf(signal);
    Json data = signal.toJson();
    CallClient &client = _client;
    const qint64 own = client.ownId();
    const bool sent = co_await client.sendSignal(chatId, userId, std::move(data), device, hint);
    // Reaching no device is an error only for the peer: this user may simply have no other device.
    if (!sent && userId != own) {
        throw ApiError(404, QStringLiteral("not_found"),
                       QStringLiteral("У собеседника нет устройства, где можно ответить"));
    }
}

QCoro::Task<void> CallSender::toPeer(Session session, QString kind, Json data) {
    // A hang-up names no device, so it also reaches those that did not answer; other kinds go to
    // the answering device once it is known.
    const std::optional<qint64> device =
        kind == QLatin1String("hangup") ? std::nullopt : session->answerDevice;
    CallSignal signal = make(*session, kind, std::move(data));
    try {
        co_await send(session->chatId, session->peer.id, std::move(signal), device);
    } catch (const std::exception &) {
        // The caller cannot tell this from a sent signal: after a lost "reoffer", renegotiate()
        // waits until its time limit.
        reportDetachedFailure(QStringLiteral("сигнал %1 не ушёл").arg(kind), std::current_exception());
    }
}

QCoro::Task<void> CallSender::toMyDevices(Session session) {
    CallSignal signal = make(*session, QStringLiteral("handled"), Json::object());
    try {
        co_await send(session->chatId, _client.ownId(), std::move(signal), std::nullopt);
    } catch (const std::exception &) {
        // The other devices stop ringing on their own time limit.
    }
}

} // namespace tazu
