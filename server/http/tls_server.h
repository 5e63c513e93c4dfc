#pragma once

#include <QSslConfiguration>
#include <QTcpServer>

#include <chrono>

namespace tazu::server {

// A TCP server that hands out connections only once their TLS handshake is
// done. Handshakes run beside the accepting and each has a deadline, so
// peers that connect and never finish one hold up nobody and are dropped.
// (QSslServer counts the connections in their handshake against its pending
// cap and stops accepting while the cap is reached.)
class TlsServer final : public QTcpServer {
    Q_OBJECT

public:
    TlsServer(QSslConfiguration configuration, std::chrono::milliseconds handshakeDeadline, QObject *parent);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    QSslConfiguration _configuration;
    std::chrono::milliseconds _handshakeDeadline;
};

} // namespace tazu::server
