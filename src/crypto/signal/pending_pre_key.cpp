#include "crypto/signal/pending_pre_key.h"

#include "crypto/signal/dh_key_pair.h"
#include "crypto/signal/key_json.h"
#include "crypto/signal/one_time_pre_key.h"
#include "crypto/signal/stored_json.h"
#include "protocol/json_write.h"

namespace tazu {

PendingPreKey::PendingPreKey(QByteArray ephemeral, qint64 signedPreKeyId, std::optional<qint64> oneTimePreKeyId)
    : _ephemeral(std::move(ephemeral)), _signedPreKeyId(signedPreKeyId), _oneTimePreKeyId(oneTimePreKeyId) {}

PendingPreKey PendingPreKey::fromJson(const J &json) {
    std::optional<qint64> oneTime;
    if (json.has("opk")) {
        // The wire's "none" value cannot be a key id.
        oneTime = storedJson::boundedInt(json, "opk", 0, OneTimePreKey::noneId - 1);
    }
    return PendingPreKey(keyJson::fixedBytes(json, "eph", DhKeyPair::keySize), keyJson::keyId(json, "spk"), oneTime);
}

Json PendingPreKey::toJson() const {
    return Json{
        {"eph", b64Text(_ephemeral)},
        {"spk", _signedPreKeyId},
        {"opk", _oneTimePreKeyId ? Json(*_oneTimePreKeyId) : Json()},
    };
}

} // namespace tazu
