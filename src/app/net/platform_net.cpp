#include "app/net/platform_net.h"

#include "app/net/env_proxy_factory.h"

#include <QSslCertificate>
#include <QWebSocket>

namespace tazu {

QSslConfiguration tlsConfiguration(const std::optional<QByteArray> &devCa) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!devCa) {
        return tls;
    }
    QList<QSslCertificate> added = QSslCertificate::fromData(*devCa, QSsl::Pem);
    if (added.isEmpty()) {
        added = QSslCertificate::fromData(*devCa, QSsl::Der);
    }
    added.removeIf([](const QSslCertificate &certificate) { return certificate.isNull(); });
    if (!added.isEmpty()) {
        // Listing the roots explicitly keeps them: an added certificate
        // would otherwise switch off loading them on demand.
        // The system bundle is parsed once per process, not once per connection.
        static const QList<QSslCertificate> systemRoots = QSslConfiguration::systemCaCertificates();
        tls.setCaCertificates(systemRoots + added);
    }
    return tls;
}

std::unique_ptr<QWebSocket> createWebSocket(const QUrl &url, const std::optional<QByteArray> &devCa) {
    auto socket = std::make_unique<QWebSocket>();
    // Qt takes messages of up to 2 GiB; none of the server's is larger than
    // a message record with its 1 MiB body.
    socket->setMaxAllowedIncomingMessageSize(maxSocketMessage);
    socket->setMaxAllowedIncomingFrameSize(maxSocketMessage);
    socket->setSslConfiguration(tlsConfiguration(devCa));
    socket->setProxy(EnvProxyFactory().proxyFor(url));
    return socket;
}

} // namespace tazu
