#include "crypto/signal/dh_key_pair.h"

#include "crypto/bytes.h"
#include "crypto/crypto_exception.h"
#include "crypto/openssl_util.h"
#include "crypto/signal/key_json.h"

#include <openssl/err.h>

#include <algorithm>
#include <mutex>

namespace tazu {

namespace {

ossl::Ptr<EVP_PKEY> privateKeyOf(const QByteArray &privateKey) {
    ossl::requireSize(privateKey, DhKeyPair::keySize, "закрытый ключ X25519");
    ossl::Ptr<EVP_PKEY> key(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, ossl::u8(privateKey), DhKeyPair::keySize));
    if (!key) {
        ossl::throwLibraryError("X25519 key");
    }
    return key;
}

} // namespace

// Filled on first use for a pair read from storage, at once for a new one.
struct DhKeyPair::Imported {
    std::mutex guard;
    ossl::Ptr<EVP_PKEY> key;
};

DhKeyPair::DhKeyPair(QByteArray privateKey, QByteArray publicKey, std::shared_ptr<Imported> imported)
    : _privateKey(std::move(privateKey)), _publicKey(std::move(publicKey)), _imported(std::move(imported)) {}

DhKeyPair DhKeyPair::generate() {
    return fromPrivate(randomBytes(keySize));
}

DhKeyPair DhKeyPair::fromPrivate(const QByteArray &privateKey) {
    auto imported = std::make_shared<Imported>();
    imported->key = privateKeyOf(privateKey);
    QByteArray publicKey(keySize, Qt::Uninitialized);
    size_t length = keySize;
    if (EVP_PKEY_get_raw_public_key(imported->key.get(), ossl::u8(publicKey.data()), &length) != 1
        || length != keySize) {
        ossl::throwLibraryError("X25519 public key");
    }
    // A copy of its own: the caller's buffer may change later.
    return DhKeyPair(QByteArray(privateKey.constData(), privateKey.size()), publicKey, std::move(imported));
}

DhKeyPair DhKeyPair::fromJson(const J &json) {
    return DhKeyPair(keyJson::fixedBytes(json, "k", keySize), keyJson::fixedBytes(json, "p", keySize),
                     std::make_shared<Imported>());
}

QByteArray DhKeyPair::agree(const QByteArray &peerPublic) const {
    if (peerPublic.size() != keySize) {
        throw TazuCryptoException(cryptoText::x25519KeySize);
    }
    EVP_PKEY *own = nullptr;
    {
        const std::lock_guard lock(_imported->guard);
        if (!_imported->key) {
            _imported->key = privateKeyOf(_privateKey);
        }
        own = _imported->key.get();
    }
    const ossl::Ptr<EVP_PKEY> peer(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, ossl::u8(peerPublic), keySize));
    const ossl::Ptr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, own, nullptr));
    if (!peer || !ctx || EVP_PKEY_derive_init(ctx.get()) != 1) {
        ossl::throwLibraryError("X25519 derive");
    }
    QByteArray secret(keySize, '\0');
    size_t length = keySize;
    // The library refuses to derive an all-zero secret rather than return it;
    // either way the peer's key is one no honest device would send.
    const bool derived = EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) == 1
        && EVP_PKEY_derive(ctx.get(), ossl::u8(secret.data()), &length) == 1 && length == keySize;
    ERR_clear_error();
    if (!derived || std::all_of(secret.cbegin(), secret.cend(), [](char c) { return c == 0; })) {
        throw TazuCryptoException(cryptoText::invalidPublicKey);
    }
    return secret;
}

Json DhKeyPair::toJson() const {
    return Json{{"k", b64e(_privateKey).toStdString()}, {"p", b64e(_publicKey).toStdString()}};
}

} // namespace tazu
