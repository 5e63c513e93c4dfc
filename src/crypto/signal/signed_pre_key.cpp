#include "crypto/signal/signed_pre_key.h"

#include "crypto/labels.h"
#include "crypto/signal/identity_key_pair.h"
#include "crypto/signal/identity_public.h"
#include "crypto/signal/key_json.h"
#include "protocol/json_write.h"

#include <QDateTime>

namespace tazu {

namespace {

QByteArray signedBytes(const QByteArray &preKeyPublic) {
    return labels::bytes(labels::signedPreKey) + preKeyPublic;
}

} // namespace

SignedPreKey::SignedPreKey(qint64 id, DhKeyPair key, QByteArray sig, qint64 at)
    : _id(id), _key(std::move(key)), _sig(std::move(sig)), _at(at) {}

SignedPreKey SignedPreKey::generate(const IdentityKeyPair &identity, qint64 id) {
    return _generate(identity, id, DhKeyPair::generate(), QDateTime::currentMSecsSinceEpoch());
}

SignedPreKey SignedPreKey::_generate(const IdentityKeyPair &identity, qint64 id, DhKeyPair key, qint64 at) {
    QByteArray sig = identity.sign().sign(signedBytes(key.publicKey()));
    return SignedPreKey(id, std::move(key), std::move(sig), at);
}

bool SignedPreKey::verify(const IdentityPublic &identityPublic, const QByteArray &preKeyPublic,
                          const QByteArray &signature) {
    return SigningKeyPair::verify(identityPublic.signKey(), signedBytes(preKeyPublic), signature);
}

SignedPreKey SignedPreKey::fromJson(const J &json) {
    return SignedPreKey(keyJson::keyId(json, "id"), DhKeyPair::fromJson(json.obj("key")),
                        keyJson::fixedBytes(json, "sig", SigningKeyPair::signatureSize),
                        keyJson::truncatedInt(json, "at", 0));
}

Json SignedPreKey::toJson() const {
    return Json{{"id", _id}, {"key", _key.toJson()}, {"sig", b64Text(_sig)}, {"at", _at}};
}

} // namespace tazu
