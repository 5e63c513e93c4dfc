#pragma once

#include "http/body_rules.h"
#include "http/connection_deadlines.h"

#include <QHostAddress>
#include <QObject>
#include <QSslConfiguration>
#include <QWebSocketServer>

#include <memory>
#include <optional>

class QSslCertificate;
class QSslKey;
class QTcpServer;
class QWebSocket;

namespace tazu::server {

class RequestSink;

// One HTTP listener: plain or TLS, keep-alive connections read by
// HttpConnection, and WebSocket upgrades of /ws handed to a WebSocket server
// on the same port (Qt's HTTP server reads every body whole into memory and
// answers upgrades itself, so neither it nor its parser are used).
class HttpListener final : public QObject {
    Q_OBJECT

public:
    // `acceptSockets`: whether /ws upgrades are taken.
    HttpListener(RequestSink &sink, bool acceptSockets, QObject *parent = nullptr);
    ~HttpListener() override;

    void useTls(const QSslCertificate &certificate, const QSslKey &key);
    // The port taken, 0 on failure.
    quint16 start(const QHostAddress &address, quint16 port, BodyRules rules, ConnectionDeadlines deadlines = {});

    [[nodiscard]] bool hasPendingWebSocketConnections() const { return _sockets.hasPendingConnections(); }
    [[nodiscard]] std::unique_ptr<QWebSocket> nextPendingWebSocketConnection();

signals:
    void newWebSocketConnection();

private:
    void _accept();

    RequestSink &_sink;
    bool _acceptSockets;
    std::optional<QSslConfiguration> _tls;
    BodyRules _rules;
    ConnectionDeadlines _deadlines;
    QTcpServer *_server = nullptr;
    QWebSocketServer _sockets;
};

} // namespace tazu::server
