#pragma once

#include "protocol/j.h"

#include <QByteArray>

#include <memory>

namespace tazu {

// An X25519 key pair for key agreement. The private key is kept as drawn;
// X25519 clamps it when it is used. The library's form of the private key
// (importing it costs a scalar multiplication) and the stored form are made
// once per pair and shared by its copies.
class DhKeyPair final {
public:
    static constexpr qsizetype keySize = 32;

    [[nodiscard]] static DhKeyPair generate();
    // Keeps a copy of the 32 bytes and derives the public key.
    [[nodiscard]] static DhKeyPair fromPrivate(const QByteArray &privateKey);
    // {"k": base64 private key, "p": base64 public key}.
    [[nodiscard]] static DhKeyPair fromJson(const J &json);

    // The X25519 shared secret with a peer's public key. Refuses a key that
    // is not 32 bytes, and a low-order point (an all-zero secret).
    [[nodiscard]] QByteArray agree(const QByteArray &peerPublic) const;
    [[nodiscard]] Json toJson() const;

    [[nodiscard]] const QByteArray &privateKey() const noexcept { return _privateKey; }
    [[nodiscard]] const QByteArray &publicKey() const noexcept { return _publicKey; }

private:
    struct Cache;

    DhKeyPair(QByteArray privateKey, QByteArray publicKey, std::shared_ptr<Cache> cache);

    QByteArray _privateKey;
    QByteArray _publicKey;
    std::shared_ptr<Cache> _cache;
};

} // namespace tazu
