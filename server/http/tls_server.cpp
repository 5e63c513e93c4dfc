/*
 * Wraps each accepted descriptor in a TLS socket and queues it as pending only once encrypted.
 * Until then a timeout, an error or a disconnect all end in the same drop.
 */
#include "http/tls_server.h"

#include <QSslSocket>
#include <QTimer>

namespace tazu::server {

TlsServer::TlsServer(QSslConfiguration configuration, std::chrono::milliseconds handshakeDeadline, QObject *parent)
    : QTcpServer(parent), _configuration(std::move(configuration)), _handshakeDeadline(handshakeDeadline) {}

void TlsServer::incomingConnection(qintptr descriptor) {
    auto *socket = new QSslSocket(this);
    socket->setSslConfiguration(_configuration);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    auto *deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    const auto drop = [socket] {
        // Disconnected first, since abort can emit disconnected and would run drop again.
        socket->disconnect();
        socket->abort();
        socket->deleteLater();
    };
    connect(deadline, &QTimer::timeout, socket, drop);
    connect(socket, &QAbstractSocket::errorOccurred, socket, drop);
    connect(socket, &QAbstractSocket::disconnected, socket, drop);
    connect(socket, &QSslSocket::encrypted, this, [this, socket, deadline] {
        // Takes the drop handlers off before the socket is handed on. The timeout is the timer's
        // own signal, so the timer has to go as well.
        socket->disconnect();
        delete deadline;
        addPendingConnection(socket);
    });
    deadline->start(_handshakeDeadline);
    socket->startServerEncryption();
}

} // namespace tazu::server
