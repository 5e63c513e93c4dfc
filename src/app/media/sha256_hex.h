#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

namespace tazu {

// The lower-case hex SHA-256 that stored media records and the server's
// replica lists carry.
[[nodiscard]] inline QString sha256Hex(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace tazu
