#include "crypto/signal/one_time_pre_key.h"

#include "crypto/signal/key_json.h"

namespace tazu {

OneTimePreKey OneTimePreKey::generate(qint64 id) {
    return OneTimePreKey(id, DhKeyPair::generate());
}

OneTimePreKey OneTimePreKey::fromJson(const J &json) {
    return OneTimePreKey(keyJson::keyId(json, "id"), DhKeyPair::fromJson(json.obj("key")));
}

Json OneTimePreKey::toJson() const {
    // Assigned one by one: an initializer list would copy the key's value.
    Json out = Json::object();
    out["id"] = _id;
    out["key"] = _key.toJson();
    return out;
}

} // namespace tazu
