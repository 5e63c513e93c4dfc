/*
 * Accepts connections on one port and gives each socket to an HttpConnection, which reports
 * requests to the sink. Upgraded sockets come back through a signal and go to the WebSocket
 * server, which never listens itself. useTls has to be called before start, since start picks the
 * kind of TCP server from whether a TLS configuration is set.
 */
#include "http/http_listener.h"

#include "http/http_connection.h"
#include "http/tls_server.h"

#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QWebSocket>

namespace tazu::server {

HttpListener::HttpListener(RequestSink &sink, bool acceptSockets, QObject *parent)
    : QObject(parent), _sink(sink), _acceptSockets(acceptSockets),
      _sockets(QStringLiteral("tazu-devserver"), QWebSocketServer::NonSecureMode) {
    connect(&_sockets, &QWebSocketServer::newConnection, this, &HttpListener::newWebSocketConnection);
}

HttpListener::~HttpListener() = default;

void HttpListener::useTls(const QSslCertificate &certificate, const QSslKey &key) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(certificate);
    tls.setPrivateKey(key);
    // Clients are not asked for a certificate.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    _tls = tls;
}

quint16 HttpListener::start(const QHostAddress &address, quint16 port, BodyRules rules,
                            ConnectionDeadlines deadlines) {
    _rules = std::move(rules);
    _deadlines = deadlines;
    if (_tls) {
        // Encrypted before it is handed out; the WebSocket server then sees
        // a plain stream, as on the unencrypted port.
        _server = new TlsServer(*_tls, _deadlines.handshake, this);
    } else {
        _server = new QTcpServer(this);
    }
    connect(_server, &QTcpServer::pendingConnectionAvailable, this, &HttpListener::_accept);
    // A failed listen leaves no server behind, so start may be called again. With port 0 the
    // system picks one, and serverPort tells which.
    if (!_server->listen(address, port)) {
        delete _server;
        _server = nullptr;
        return 0;
    }
    return _server->serverPort();
}

void HttpListener::_accept() {
    // Drains the queue, so connections that piled up are not left waiting for the next signal.
    while (QTcpSocket *socket = _server->nextPendingConnection()) {
        auto *connection = new HttpConnection(socket, _rules, _deadlines, _sink, _acceptSockets, this);
        connect(connection, &HttpConnection::upgraded, this, [this](QTcpSocket *upgraded) {
            // Owned by the TCP server from here, so the socket is deleted with it at the latest.
            upgraded->setParent(_server);
            _sockets.handleConnection(upgraded);
            // The request is unread again: let the WebSocket server read it.
            emit upgraded->readyRead();
        });
    }
}

std::unique_ptr<QWebSocket> HttpListener::nextPendingWebSocketConnection() {
    return std::unique_ptr<QWebSocket>(_sockets.nextPendingConnection());
}

} // namespace tazu::server
