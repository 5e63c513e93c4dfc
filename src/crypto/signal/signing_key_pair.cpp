#include "crypto/signal/signing_key_pair.h"

#include "crypto/bytes.h"
#include "crypto/openssl_util.h"
#include "crypto/signal/key_json.h"
#include "protocol/json_write.h"

#include <openssl/err.h>

namespace tazu {

namespace {

ossl::Ptr<EVP_PKEY> seedKey(const QByteArray &seed) {
    ossl::requireSize(seed, SigningKeyPair::keySize, "зерно Ed25519");
    ossl::Ptr<EVP_PKEY> key(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, ossl::u8(seed), SigningKeyPair::keySize));
    if (!key) {
        ossl::throwLibraryError("Ed25519 key");
    }
    return key;
}

} // namespace

SigningKeyPair::SigningKeyPair(QByteArray seed, QByteArray publicKey)
    : _seed(std::move(seed)), _publicKey(std::move(publicKey)) {}

SigningKeyPair SigningKeyPair::generate() {
    return fromSeed(randomBytes(keySize));
}

SigningKeyPair SigningKeyPair::fromSeed(const QByteArray &seed) {
    const auto key = seedKey(seed);
    QByteArray publicKey(keySize, Qt::Uninitialized);
    size_t length = keySize;
    if (EVP_PKEY_get_raw_public_key(key.get(), ossl::u8(publicKey.data()), &length) != 1 || length != keySize) {
        ossl::throwLibraryError("Ed25519 public key");
    }
    return SigningKeyPair(QByteArray(seed.constData(), seed.size()), publicKey);
}

SigningKeyPair SigningKeyPair::fromJson(const J &json) {
    return SigningKeyPair(keyJson::fixedBytes(json, "k", keySize), keyJson::fixedBytes(json, "p", keySize));
}

QByteArray SigningKeyPair::sign(const QByteArray &message) const {
    const auto key = seedKey(_seed);
    const ossl::Ptr<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
    QByteArray signature(signatureSize, Qt::Uninitialized);
    size_t length = signatureSize;
    // Ed25519 hashes internally: no digest is named.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1
        || EVP_DigestSign(ctx.get(), ossl::u8(signature.data()), &length, ossl::u8(message),
                          static_cast<size_t>(message.size()))
            != 1
        || length != signatureSize) {
        ossl::throwLibraryError("Ed25519 sign");
    }
    return signature;
}

bool SigningKeyPair::verify(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature) {
    if (publicKey.size() != keySize || signature.size() != signatureSize) {
        return false;
    }
    const ossl::Ptr<EVP_PKEY> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, ossl::u8(publicKey), keySize));
    const ossl::Ptr<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
    const bool valid = key && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1
        && EVP_DigestVerify(ctx.get(), ossl::u8(signature), signatureSize, ossl::u8(message),
                            static_cast<size_t>(message.size()))
            == 1;
    ERR_clear_error();
    return valid;
}

Json SigningKeyPair::toJson() const {
    return Json{{"k", b64Text(_seed)}, {"p", b64Text(_publicKey)}};
}

} // namespace tazu
