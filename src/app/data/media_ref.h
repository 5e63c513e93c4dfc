#pragma once

#include "protocol/j.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tazu {

// The reference to one encrypted media file: what a receiving device needs
// to fetch, check and decrypt it. Travels inside message content and the
// sticker list.
struct MediaRef final {
    // Whose JSON is being read. Received content is outside input: its id
    // becomes a URL path and a cache file name and its key goes to AES, so
    // only a complete reference passes. The user's own unsent content may
    // also hold the pending form (empty id and key) the send path uses.
    enum class Origin {
        received,
        ownUnsent,
    };

    QString id;                          // empty until uploaded
    std::optional<QString> cipherHash;   // SHA-256 hex of the ciphertext
    std::optional<qint64> cipherSize;
    std::optional<qint64> chat;
    QByteArray key;                      // 32 bytes; empty until uploaded
    qint64 size = 0;                     // plaintext bytes
    QString mime = QStringLiteral("application/octet-stream");
    QString name;                        // may be empty
    std::optional<qint64> w;
    std::optional<qint64> h;
    std::optional<double> dur;           // seconds
    std::optional<QByteArray> thumb;     // small JPEG preview
    std::optional<QByteArray> wave;      // voice waveform levels

    // Not yet uploaded: empty id and empty key.
    [[nodiscard]] bool isPending() const { return id.isEmpty() && key.isEmpty(); }

    // Keys in the fixed order; optional ones only when set, name only when not empty.
    [[nodiscard]] Json toJson() const;
    // Any missing or mistyped key, bad base64 or value outside its range is a FormatError.
    [[nodiscard]] static MediaRef fromJson(const Json &map, Origin origin);
};

} // namespace tazu
