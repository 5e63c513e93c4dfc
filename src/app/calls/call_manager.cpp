#include "app/calls/call_manager.h"

#include "app/calls/call_client.h"
#include "app/calls/call_clock.h"
#include "app/sound/call_tones.h"
#include "app/calls/remote_call_media.h"
#include "app/sound/tone_player.h"
#include "app/media/keep_awake.h"
#include "app/rtc/rtc_media_track.h"
#include "app/rtc/rtc_peer_connection.h"
#include "protocol/api_error.h"
#include "util/async_mutex.h"
#include "util/detached.h"

#include <QTimer>


namespace tazu {

namespace {

// Hints the server may read beside a sealed signal.
std::optional<QString> hintOf(const CallSignal &signal) {
    const QString &kind = signal.kind();
    if (kind == QLatin1String("offer")) {
        const auto video = signal.data().find("video");
        const bool isVideo = video != signal.data().end() && video->is_boolean() && video->get<bool>();
        return isVideo ? QStringLiteral("video") : QStringLiteral("call");
    }
    if (kind == QLatin1String("hangup") || kind == QLatin1String("reject") || kind == QLatin1String("handled")) {
        return QStringLiteral("end");
    }
    return std::nullopt;
}

// A live call's remote media, closed by someone who cannot wait for it.
QCoro::Task<void> closeRemote(std::shared_ptr<RemoteCallMedia> media) {
    co_await media->close();
}

} // namespace

CallManager::CallManager(TazuClient &client, RtcEngine &rtc, MpvLoader &mpv)
    : CallManager(std::make_unique<TazuCallClient>(client), rtc, createTonePlayer(mpv),
                  std::make_shared<CallClock>(), CallTimings{}) {}

CallManager::CallManager(std::unique_ptr<CallClient> client, RtcEngine &rtc, std::unique_ptr<TonePlayer> tones,
                         std::shared_ptr<const CallClock> clock, CallTimings timings)
    : _client(std::move(client)), _rtc(rtc), _tones(std::move(tones)), _clock(std::move(clock)),
      _timings(timings), _inChain(std::make_shared<AsyncMutex>()), _outChain(std::make_shared<AsyncMutex>()) {
    connect(_client.get(), &CallClient::received, this, &CallManager::_onSignal);
    _client->setReset([this] { return reset(); });
}

CallManager::~CallManager() {
    _client->setReset({});
    _dispose();
}

void CallManager::_dispose() {
    if (_disposed) {
        return;
    }
    _disposed = true;
    _ringTimer.cancel();
    _ticker.cancel();
    _lostTimer.cancel();
    _recoveryTimer.cancel();
    _stopTone();
    if (_session) {
        // Work still suspended on this call stops at its next check.
        _session->phase = CallPhase::ended;
        _detachMedia(_session);
        if (auto remote = std::exchange(_session->remoteMedia, nullptr)) {
            startDetached(closeRemote(std::move(remote)), QStringLiteral("звонок"));
        }
        if (_session->localStream) {
            _session->localStream->dispose();
            _session->localStream.reset();
        }
    }
    if (_renderersUsed) {
        _localRenderer.detach();
        _remoteRenderer.detach();
    }
    _awake.reset();
}

bool CallManager::_alive(const Session &session) {
    // A session that has not ended is always the manager's current one: it
    // is replaced or cleared only once ended, and disposing ends it.
    return session && session->phase != CallPhase::ended;
}

// --- Public operations ---

QCoro::Task<void> CallManager::reset() {
    if (!_alive(_session)) {
        co_return;
    }
    if (_session->phase == CallPhase::incoming) {
        co_await decline();
    } else {
        co_await hangup();
    }
}

QCoro::Task<void> CallManager::decline() {
    if (!_session || _session->phase != CallPhase::incoming) {
        co_return;
    }
    co_await _declineSteps(_session);
}

QCoro::Task<void> CallManager::hangup() {
    if (!_alive(_session)) {
        co_return;
    }
    if (_session->phase == CallPhase::incoming) {
        co_await _declineSteps(_session);
        co_return;
    }
    co_await _hangupSteps(_session);
}

void CallManager::showDevices(bool open) {
    if (!_session || _session->devicesOpen == open) {
        return;
    }
    _session->devicesOpen = open;
    emit changed();
}

void CallManager::setMinimized(bool minimized) {
    if (!_session || _session->minimized == minimized) {
        return;
    }
    _session->minimized = minimized;
    emit changed();
}

// --- Receiving ---

void CallManager::_onSignal(const PeerSignal &signal) {
    if (!CallSignal::kinds().contains(signal.kind())) {
        return;
    }
    startDetached(_handleInTurn(signal), QStringLiteral("сигнал звонка"));
}

QCoro::Task<void> CallManager::_handleInTurn(PeerSignal signal) {
    const Life life = _life;
    const std::shared_ptr<AsyncMutex> chain = _inChain;
    auto guard = co_await chain->lock();
    if (life.expired()) {
        co_return;
    }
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
    if (!read->fresh(_clock->wallMs())) {
        co_return;
    }
    const CallSignal signal = std::move(*read);
    if (signal.kind() == QLatin1String("offer")) {
        if (peerSignal.peer() != _client->ownId()) {
            co_await _onOffer(signal, peerSignal.chat(), peerSignal.peer(), peerSignal.device());
        }
        co_return;
    }
    if (!_matches(signal, peerSignal.chat(), peerSignal.peer(), peerSignal.device())) {
        co_return;
    }
    co_await _dispatch(_session, signal, peerSignal.device());
}

bool CallManager::_matches(const CallSignal &signal, qint64 chatId, qint64 from, qint64 device) const {
    if (!_session || _session->callId != signal.call() || _session->chatId != chatId) {
        return false;
    }
    if (signal.kind() == QLatin1String("handled")) {
        return from == _client->ownId();
    }
    return from == _session->peer.id && (!_session->answerDevice || *_session->answerDevice == device);
}

QCoro::Task<void> CallManager::_dispatch(Session session, CallSignal signal, qint64 device) {
    const QString &kind = signal.kind();
    if (kind == QLatin1String("answer")) {
        if (session->outgoing && session->phase == CallPhase::outgoing) {
            co_await _onAnswer(session, signal, device);
        }
    } else if (kind == QLatin1String("ice")) {
        if (session->outgoing && !session->answerDevice) {
            QList<CallSignal> &early = session->earlyIce[device];
            if (early.size() < 128) {
                early.append(signal);
            }
        } else {
            _onIce(session, signal);
        }
    } else if (kind == QLatin1String("ringing")) {
        if (session->outgoing && !session->peerRinging && _alive(session)) {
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
        if (session->phase == CallPhase::incoming) {
            co_await _end(session, QStringLiteral("Ответ на другом устройстве"), QStringLiteral("ended"));
        }
    } else if (kind == QLatin1String("media")) {
        if (_alive(session)) {
            _readPeerMedia(session, signal.data());
            emit changed();
        }
    } else if (kind == QLatin1String("reoffer")) {
        co_await _onReoffer(session, signal);
    } else if (kind == QLatin1String("reanswer")) {
        co_await _onReanswer(session, signal);
    }
}

QCoro::Task<void> CallManager::_onReject(Session session, CallSignal signal) {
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
    const QString result = session->activeSince ? QStringLiteral("ended") : QStringLiteral("missed");
    if (session->phase == CallPhase::incoming) {
        co_await _end(session, QStringLiteral("Пропущенный звонок"), result);
    } else {
        co_await _end(session, QStringLiteral("Звонок завершён"), result, false, CallTones::busy());
    }
}

// --- Sending ---

CallSignal CallManager::_signal(const CallSession &session, const QString &kind, Json data) const {
    return CallSignal(kind, session.callId, std::move(data), _clock->wallMs());
}

QCoro::Task<void> CallManager::_sendSignal(qint64 chatId, qint64 userId, CallSignal signal,
                                           std::optional<qint64> device) {
    const Life life = _life;
    const std::shared_ptr<AsyncMutex> chain = _outChain;
    auto guard = co_await chain->lock();
    if (life.expired()) {
        co_return;
    }
    const std::optional<QString> hint = hintOf(signal);
    Json data = signal.toJson();
    CallClient &client = *_client;
    const qint64 own = client.ownId();
    const bool sent = co_await client.sendSignal(chatId, userId, std::move(data), device, hint);
    if (!sent && userId != own) {
        throw ApiError(404, QStringLiteral("not_found"),
                       QStringLiteral("У собеседника нет устройства, где можно ответить"));
    }
}

QCoro::Task<void> CallManager::_sendToPeer(Session session, QString kind, Json data) {
    const std::optional<qint64> device =
        kind == QLatin1String("hangup") ? std::nullopt : session->answerDevice;
    CallSignal signal = _signal(*session, kind, std::move(data));
    try {
        co_await _sendSignal(session->chatId, session->peer.id, std::move(signal), device);
    } catch (const std::exception &) {
        reportDetachedFailure(QStringLiteral("сигнал %1 не ушёл").arg(kind), std::current_exception());
    }
}

QCoro::Task<void> CallManager::_sendToMyDevices(Session session) {
    CallSignal signal = _signal(*session, QStringLiteral("handled"), Json::object());
    try {
        co_await _sendSignal(session->chatId, _client->ownId(), std::move(signal), std::nullopt);
    } catch (const std::exception &) {
        // The other devices stop ringing on their own time limit.
    }
}

// --- Sessions, ending, tones ---

void CallManager::_setSession(Session session) {
    _session = std::move(session);
    if (!_awake) {
        _awake = std::make_unique<KeepAwake>();
    }
    emit changed();
}

QCoro::Task<void> CallManager::_end(Session session, QString text, QString result, bool notifyPeer,
                                    std::optional<QByteArray> tone) {
    if (!_alive(session)) {
        co_return;
    }
    const Life life = _life;
    const qint64 elapsedMs = session->elapsed().count();
    session->phase = CallPhase::ended;
    session->endMessage = text;
    session->minimized = false;
    _ringTimer.cancel();
    _ticker.cancel();
    _lostTimer.cancel();
    _recoveryTimer.cancel();
    _stopTone();
    emit changed();
    if (notifyPeer) {
        co_await _sendToPeer(session, QStringLiteral("hangup"));
        if (life.expired()) {
            co_return;
        }
    }
    co_await _closeMedia(session);
    if (life.expired()) {
        co_return;
    }
    if (tone) {
        startDetached(_playTone(session, *tone, true), QStringLiteral("гудок"));
    }
    if (session->outgoing) {
        _writeRecord(*session, result == QLatin1String("ended") ? elapsedMs / 1000 : 0, result);
    }
    const int screenMs = text.size() > 60 ? _timings.endScreenLongMs
                         : tone           ? _timings.endScreenToneMs
                                          : _timings.endScreenMs;
    _clearLater(session, screenMs);
}

void CallManager::_writeRecord(const CallSession &session, qint64 seconds, const QString &result) {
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
    QTimer::singleShot(ms, this, [this, weak] {
        const Session ended = weak.lock();
        if (!ended || ended != _session) {
            return;
        }
        _session.reset();
        _stopTone();
        _awake.reset();
        emit changed();
    });
}

QCoro::Task<void> CallManager::_playTone(Session session, QByteArray sound, bool allowEnded, bool loop) {
    const Life life = _life;
    const quint64 turn = ++_toneTurn;
    TonePlayer &tones = *_tones;
    co_await tones.stop();
    const auto allowed = [&] {
        return !life.expired() && turn == _toneTurn && session == _session &&
               (allowEnded || session->phase != CallPhase::ended);
    };
    if (!allowed()) {
        co_return;
    }
    const bool running = co_await AudioGuard::serviceRunning();
    if (!running || !allowed()) {
        co_return;
    }
    tones.play(std::move(sound), 0.7, loop);
}

void CallManager::_stopTone() {
    ++_toneTurn;
    startDetached(_tones->stop(), QStringLiteral("гудок"));
}

void CallManager::_failSetUp(const Session &session, const QString &what, std::exception_ptr error) {
    reportDetachedFailure(what, error);
    QString text = QStringLiteral("Не удалось начать звонок");
    try {
        std::rethrow_exception(error);
    } catch (const ApiError &apiError) {
        text = apiError.message();
    } catch (...) {
    }
    startDetached(_end(session, text, QStringLiteral("failed"), true), QStringLiteral("звонок"));
}

} // namespace tazu
