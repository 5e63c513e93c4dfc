#include "app/net/realtime.h"

#include "app/net/net_error.h"
#include "app/net/platform_net.h"
#include "protocol/frame.h"
#include "util/completer.h"
#include "util/error.h"

#include <QPointer>
#include <QWebSocket>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace tazu {

namespace {

// The server's close code for a rejected token.
constexpr quint16 kTokenRejected = 4003;

const QString kClosed = QStringLiteral("Соединение закрыто");
const QString kNoLink = QStringLiteral("Нет связи с сервером");

Json pingFrame() {
    Json frame = Json::object();
    frame["t"] = "ping";
    return frame;
}

bool isHello(const J &frame) {
    const auto t = frame.map().find("t");
    return t != frame.map().end() && t->is_string() && t->get_ref<const std::string &>() == "hello";
}

// Codes such as 4003 lie outside Qt's CloseCode enum, so the value is read
// as its bits and never loaded as the enum.
int closeCodeOf(const QWebSocket &socket) {
    const QWebSocketProtocol::CloseCode code = socket.closeCode();
    std::underlying_type_t<QWebSocketProtocol::CloseCode> bits{};
    static_assert(sizeof bits == sizeof code);
    std::memcpy(&bits, &code, sizeof bits);
    return static_cast<int>(bits);
}

// Drops a signal connection when the waiting coroutine leaves its scope.
class ScopedConnection final {
public:
    explicit ScopedConnection(QMetaObject::Connection connection) : _connection(std::move(connection)) {}
    ~ScopedConnection() { QObject::disconnect(_connection); }
    ScopedConnection(const ScopedConnection &) = delete;
    ScopedConnection &operator=(const ScopedConnection &) = delete;

private:
    QMetaObject::Connection _connection;
};

} // namespace

Realtime::Realtime(QString token, std::optional<QByteArray> devCa, QUrl wsUri, bool notifications,
                   NetTimings timings, QObject *parent)
    : QObject(parent), _token(std::move(token)), _devCa(std::move(devCa)), _wsUri(std::move(wsUri)),
      _notifications(notifications), _timings(timings) {
    _retry.setSingleShot(true);
    connect(&_retry, &QTimer::timeout, this, &Realtime::_connect);
    _ping.setInterval(_timings.ping);
    connect(&_ping, &QTimer::timeout, this, [this] { send(pingFrame()); });
    _connectLimit.setSingleShot(true);
    _connectLimit.setInterval(_timings.connect);
    connect(&_connectLimit, &QTimer::timeout, this, &Realtime::_lost);
}

Realtime::~Realtime() {
    stop();
}

std::optional<std::chrono::milliseconds> Realtime::retryDelay() const {
    if (!_retry.isActive()) {
        return std::nullopt;
    }
    return _retry.intervalAsDuration();
}

void Realtime::start() {
    if (_stopped) {
        _stopped = false;
        _connect();
    }
}

void Realtime::_connect() {
    if (_stopped) {
        return;
    }
    _retry.stop();
    _drop();
    _setState(RealtimeState::connecting);
    _socket = createWebSocket(_wsUri, _devCa).release();
    _socket->setParent(this);
    connect(_socket, &QWebSocket::connected, this, &Realtime::_opened);
    connect(_socket, &QWebSocket::disconnected, this, &Realtime::_lost);
    // Every error ends the connection, a failed TLS handshake included.
    connect(_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, &Realtime::_lost);
    connect(_socket, &QWebSocket::textMessageReceived, this, &Realtime::_receive);
    _connectLimit.start();
    _socket->open(_wsUri);
}

void Realtime::_opened() {
    _connectLimit.stop();
    _open = true;
    // The server expects the token before anything else.
    _socket->sendTextMessage(QString::fromUtf8(jsonText(Frame::authFrame(_token, _notifications))));
    _ping.start();
}

void Realtime::_receive(const QString &text) {
    std::optional<J> frame;
    try {
        frame = Frame::decode(text);
    } catch (const FormatError &) {
        // Not one JSON object: dropped, the connection goes on.
        return;
    }
    if (isHello(*frame)) {
        _attempts = 0;
        _setState(RealtimeState::online);
    }
    emit frames(*frame);
}

void Realtime::_lost() {
    const std::optional<int> closeCode = _socket ? std::optional<int>(closeCodeOf(*_socket)) : std::nullopt;
    _ping.stop();
    _connectLimit.stop();
    _drop();
    if (_stopped) {
        return;
    }
    if (closeCode == kTokenRejected) {
        _setState(RealtimeState::offline);
        if (_onAuthRejected) {
            _onAuthRejected();
        }
        return;
    }
    const auto step = static_cast<std::size_t>(std::clamp(_attempts, 0, static_cast<int>(_timings.reconnect.size()) - 1));
    ++_attempts;
    // Scheduled before the state changes, so a listener that kicks replaces it.
    _retry.start(_timings.reconnect.at(step));
    _setState(RealtimeState::offline);
}

void Realtime::_drop() {
    _open = false;
    if (!_socket) {
        return;
    }
    QWebSocket *socket = std::exchange(_socket, nullptr);
    socket->disconnect(this);
    if (socket->state() == QAbstractSocket::ConnectedState) {
        // Let the close handshake finish; the socket goes with it.
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(_timings.connect, socket, &QObject::deleteLater);
        _closing = socket;
        socket->close();
    } else {
        socket->abort();
        socket->deleteLater();
    }
}

void Realtime::_setState(RealtimeState state) {
    if (_state == state) {
        return;
    }
    _state = state;
    emit stateChanged(state);
}

void Realtime::stop() {
    _stopped = true;
    _retry.stop();
    _ping.stop();
    _connectLimit.stop();
    _drop();
    _setState(RealtimeState::offline);
    emit stopped();
}

void Realtime::retire() {
    stop();
    if (_closing) {
        connect(_closing, &QObject::destroyed, this, &QObject::deleteLater);
    } else {
        deleteLater();
    }
}

void Realtime::kick() {
    if (!_stopped && _state == RealtimeState::offline) {
        _attempts = 0;
        _connect();
    }
}

void Realtime::send(const Json &frame) {
    if (_socket && _open) {
        _socket->sendTextMessage(QString::fromUtf8(jsonText(frame)));
    }
}

void Realtime::flush() {
    if (_socket) {
        _socket->flush();
    }
}

QCoro::Task<void> Realtime::sendWhenOnline(Json frame) {
    QPointer<Realtime> self(this);
    if (_stopped) {
        throw StateError(kClosed);
    }
    if (_state != RealtimeState::online) {
        Completer<> done;
        auto check = [this, done]() mutable {
            if (_stopped) {
                done.fail(std::make_exception_ptr(StateError(kClosed)));
            } else if (_state == RealtimeState::online) {
                done.complete();
            }
        };
        const ScopedConnection onState(connect(this, &Realtime::stateChanged, this, [check](RealtimeState) mutable {
            check();
        }));
        const ScopedConnection onStop(connect(this, &Realtime::stopped, this, check));
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &limit,
                         [done]() mutable { done.fail(std::make_exception_ptr(NetError::timeout())); });
        limit.start(_timings.sendWhenOnline);
        kick();
        check();
        co_await done;
        if (!self) {
            throw StateError(kClosed);
        }
    }
    if (!_stopped && _socket && _open && _state == RealtimeState::online) {
        _socket->sendTextMessage(QString::fromUtf8(jsonText(frame)));
        co_return;
    }
    throw StateError(kNoLink);
}

} // namespace tazu
