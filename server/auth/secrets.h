#pragma once

#include <QByteArray>
#include <QString>

namespace tazu::server {

// A bearer token: 32 random bytes as URL-safe base64 without padding.
[[nodiscard]] QString newToken();
// The only form in which a token or an auth key is stored.
[[nodiscard]] QByteArray sha256(const QByteArray &data);
[[nodiscard]] QByteArray hmacSha256(const QByteArray &key, const QByteArray &data);
// `bytes` random bytes as lower-case hex: challenge ids, invite tokens, media ids.
[[nodiscard]] QString randomHex(int bytes);

} // namespace tazu::server
