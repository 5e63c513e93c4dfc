#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

namespace tazu::server {

// The head of one HTTP/1.x request: request line and header fields.
struct HttpHead {
    QByteArray method;
    QByteArray target; // origin form: path and query, as sent
    int minorVersion = 1;
    QList<std::pair<QByteArray, QByteArray>> headers; // lower-case names, trimmed values
    std::optional<qint64> contentLength;
    bool chunked = false;
    bool upgrade = false;
    bool keepAlive = true;

    // The head up to and including its empty line; nothing when it is not
    // well formed (which is answered with 400).
    [[nodiscard]] static std::optional<HttpHead> parse(const QByteArray &head);
    // Whether `bytes`, read from `from` on, may still begin a head: a request
    // line of token characters, fields without NUL or other control bytes,
    // every line ended by CRLF. Anything else (a TLS hello on the plain
    // port, binary noise) is refused at once instead of waited for.
    [[nodiscard]] static bool mayBegin(const QByteArray &bytes, qsizetype from);
    [[nodiscard]] QByteArray header(const QByteArray &lowerName) const;
    // Exactly one Host field, or none at all in HTTP/1.0.
    [[nodiscard]] bool hostIsValid() const;
    // The path part of the target, still encoded.
    [[nodiscard]] QByteArray rawPath() const;
};

} // namespace tazu::server
