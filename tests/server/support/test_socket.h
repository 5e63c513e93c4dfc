#pragma once

#include "protocol/j.h"

#include <QList>
#include <QSslConfiguration>
#include <QWebSocket>

#include <functional>
#include <optional>

namespace tazu::test {

// Runs the event loop until `done` holds or `ms` passed; whether it held.
bool waitUntil(const std::function<bool()> &done, int ms);
// Runs the event loop until a pass finds nothing ready (posted events,
// deferred deletes, due timers and sockets), or `ms` passed: the work that
// something just ended left behind runs out without a fixed wait.
void settleEvents(int ms);

// A client socket to /ws that keeps every frame it receives.
class TestSocket final {
public:
    TestSocket();

    // Connects to ws(s)://127.0.0.1:port/ws; whether it opened.
    bool open(quint16 port, const QString &scheme = QStringLiteral("ws"),
              const std::optional<QSslConfiguration> &ssl = std::nullopt);
    void sendJson(const Json &frame);
    void sendText(const QString &text);
    // Sends `auth` and waits for `hello`; the hello frame, when one came.
    std::optional<Json> auth(const QString &token);

    // The first received frame of type `t` within `ms` (taken off the list).
    std::optional<Json> next(const std::string &t, int ms = 3000);
    // Whether no frame of type `t` came within `ms`.
    bool quiet(const std::string &t, int ms = 400);
    // The close code once the server closed the socket within `ms`; -1
    // when the connection ended without a close frame.
    std::optional<int> closeCode(int ms = 3000);
    [[nodiscard]] bool isOpen() const { return _socket.state() == QAbstractSocket::ConnectedState; }

private:
    QWebSocket _socket;
    QList<Json> _frames;
    bool _closed = false;
    bool _abrupt = false;
};

} // namespace tazu::test
