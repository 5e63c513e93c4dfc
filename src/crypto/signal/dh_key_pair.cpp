#include "crypto/signal/dh_key_pair.h"

#include "crypto/bytes.h"
#include "crypto/crypto_exception.h"
#include "crypto/openssl_util.h"
#include "crypto/signal/key_json.h"
#include "protocol/json_write.h"

#include <openssl/err.h>

#include <algorithm>
#include <mutex>
#include <optional>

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

// Each filled on first use; the library's key at once for a new pair.
struct DhKeyPair::Cache {
    std::mutex guard;
    ossl::Ptr<EVP_PKEY> key;
    std::optional<Json> json;
};

DhKeyPair::DhKeyPair(QByteArray privateKey, QByteArray publicKey, std::shared_ptr<Cache> cache)
    : _privateKey(std::move(privateKey)), _publicKey(std::move(publicKey)), _cache(std::move(cache)) {}

DhKeyPair DhKeyPair::generate() {
    return fromPrivate(randomBytes(keySize));
}

DhKeyPair DhKeyPair::fromPrivate(const QByteArray &privateKey) {
    auto cache = std::make_shared<Cache>();
    cache->key = privateKeyOf(privateKey);
    QByteArray publicKey(keySize, Qt::Uninitialized);
    size_t length = keySize;
    if (EVP_PKEY_get_raw_public_key(cache->key.get(), ossl::u8(publicKey.data()), &length) != 1
        || length != keySize) {
        ossl::throwLibraryError("X25519 public key");
    }
    // A copy of its own: the caller's buffer may change later.
    return DhKeyPair(QByteArray(privateKey.constData(), privateKey.size()), publicKey, std::move(cache));
}

DhKeyPair DhKeyPair::fromJson(const J &json) {
    return DhKeyPair(keyJson::fixedBytes(json, "k", keySize), keyJson::fixedBytes(json, "p", keySize),
                     std::make_shared<Cache>());
}

QByteArray DhKeyPair::agree(const QByteArray &peerPublic) const {
    if (peerPublic.size() != keySize) {
        throw TazuCryptoException(cryptoText::x25519KeySize);
    }
    EVP_PKEY *own = nullptr;
    {
        const std::lock_guard lock(_cache->guard);
        if (!_cache->key) {
            _cache->key = privateKeyOf(_privateKey);
        }
        own = _cache->key.get();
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
    // The device state is written after every message: a copy is cheaper
    // than encoding both keys again.
    const std::lock_guard lock(_cache->guard);
    if (!_cache->json) {
        Json out = Json::object();
        out["k"] = b64Text(_privateKey);
        out["p"] = b64Text(_publicKey);
        _cache->json = std::move(out);
    }
    return *_cache->json;
}

} // namespace tazu
