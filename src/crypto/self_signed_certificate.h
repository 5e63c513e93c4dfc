#pragma once

#include <QByteArray>
#include <QString>

namespace tazu {

// A fresh P-256 key and an X.509 version 3 certificate for it, signed by
// itself: no extensions, the common name as issuer and subject, valid from a
// day before now to two days after.
struct SelfSignedCertificate {
    QByteArray certificateDer;
    // The SEC1 form of the private key with its curve and public point.
    QByteArray keyDer;

    // Slow (key generation and signing): run it on a worker thread.
    [[nodiscard]] static SelfSignedCertificate generate(const QString &commonName);
};

} // namespace tazu
