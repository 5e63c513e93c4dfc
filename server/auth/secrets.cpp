/*
 * Makes random tokens and ids, and computes plain and keyed SHA-256 digests with Qt.
 */
#include "auth/secrets.h"

#include "crypto/bytes.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

namespace tazu::server {

namespace {
constexpr int kTokenBytes = 32;
}

QString newToken() {
    return b64uNoPad(randomBytes(kTokenBytes));
}

QByteArray sha256(const QByteArray &data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

QByteArray hmacSha256(const QByteArray &key, const QByteArray &data) {
    // Qt takes the message first and the key second. Both are byte arrays, so swapped arguments
    // would compile and give other digests.
    return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha256);
}

QString randomHex(int bytes) {
    return hexOf(randomBytes(bytes));
}

} // namespace tazu::server
