/*
 * Wraps one web socket and turns its events into signals that carry the connection itself. Three
 * single-shot timers bound its life: one until sign-in, one for silence, one for the closing
 * handshake. The first two only emit timedOut and leave the closing to the listener. Once _closing
 * is set, nothing more is sent or reported as received, and gone follows when the socket
 * disconnects.
 */
#include "realtime/connection.h"

#include <QWebSocket>

#include <chrono>

namespace tazu::server {

namespace {

using namespace std::chrono_literals;

constexpr auto kAuthWait = 15s;
constexpr auto kIdleLimit = 60s;
// A peer that never answers our close frame is dropped after this.
constexpr auto kCloseWait = 5s;
constexpr qint64 kMaxMessage = 1024 * 1024;

} // namespace

Connection::Connection(std::unique_ptr<QWebSocket> socket, QObject *parent)
    : QObject(parent), _socket(std::move(socket)) {
    // Larger messages close the socket with 1009.
    _socket->setMaxAllowedIncomingMessageSize(kMaxMessage);
    _socket->setMaxAllowedIncomingFrameSize(kMaxMessage);

    _authTimer.setSingleShot(true);
    connect(&_authTimer, &QTimer::timeout, this, [this] { emit timedOut(this, kClosePolicy); });
    // Only setCaller, close or a disconnect stops this timer; other messages do not extend it.
    _authTimer.start(kAuthWait);

    _idleTimer.setSingleShot(true);
    connect(&_idleTimer, &QTimer::timeout, this, [this] { emit timedOut(this, kCloseGoingAway); });
    _idleTimer.start(kIdleLimit);

    _closeTimer.setSingleShot(true);
    connect(&_closeTimer, &QTimer::timeout, this, [this] { _socket->abort(); });

    connect(_socket.get(), &QWebSocket::textMessageReceived, this, [this](const QString &text) {
        if (_closing) {
            return;
        }
        // Only text messages restart the idle time, so web socket pings do not count as activity.
        _idleTimer.start(kIdleLimit);
        emit received(this, text);
    });
    connect(_socket.get(), &QWebSocket::disconnected, this, [this] {
        _authTimer.stop();
        _idleTimer.stop();
        _closeTimer.stop();
        _closing = true;
        emit gone(this);
    });
}

Connection::~Connection() {
    // Disconnected first, so that the abort below cannot emit gone from an object being destroyed.
    _socket->disconnect(this);
    _socket->abort();
}

void Connection::setCaller(const Caller &caller) {
    _caller = caller;
    _authTimer.stop();
}

void Connection::send(const QByteArray &text) {
    if (!_closing) {
        _socket->sendTextMessage(QString::fromUtf8(text));
    }
}

void Connection::close(std::optional<int> code) {
    if (_closing) {
        return;
    }
    // Set before the socket is touched: an abort can report the disconnect at once, and a second
    // close must find the flag and return.
    _closing = true;
    _authTimer.stop();
    _idleTimer.stop();
    if (!code) {
        _socket->abort();
        return;
    }
    _socket->close(static_cast<QWebSocketProtocol::CloseCode>(*code));
    // The disconnected handler stops this timer if the peer answers within the 5 seconds.
    _closeTimer.start(kCloseWait);
}

} // namespace tazu::server
