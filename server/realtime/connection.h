#pragma once

#include "auth/caller.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>

class QWebSocket;

namespace tazu::server {

// Close codes of the socket. 4003 means only "this token is rejected": the
// client signs out and never reconnects.
inline constexpr int kCloseTokenRejected = 4003;
inline constexpr int kCloseGoingAway = 1001;
inline constexpr int kClosePolicy = 1008;

// One client socket: its signed-in identity, its time-outs and its size limit.
class Connection final : public QObject {
    Q_OBJECT

public:
    Connection(std::unique_ptr<QWebSocket> socket, QObject *parent);
    ~Connection() override;

    [[nodiscard]] const std::optional<Caller> &caller() const { return _caller; }
    void setCaller(const Caller &caller);
    [[nodiscard]] bool closing() const { return _closing; }

    void send(const QByteArray &text);
    // With a code: a close frame; without one: the TCP connection is dropped.
    void close(std::optional<int> code);

signals:
    void received(tazu::server::Connection *connection, const QString &text);
    // No auth in time, or silence for too long: the close code to use.
    void timedOut(tazu::server::Connection *connection, int code);
    void gone(tazu::server::Connection *connection);

private:
    std::unique_ptr<QWebSocket> _socket;
    std::optional<Caller> _caller;
    QTimer _authTimer;
    QTimer _idleTimer;
    QTimer _closeTimer;
    bool _closing = false;
};

} // namespace tazu::server
