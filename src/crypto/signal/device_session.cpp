#include "crypto/signal/device_session.h"

#include "crypto/signal/dh_key_pair.h"
#include "crypto/signal/stored_json.h"
#include "protocol/json_write.h"

namespace tazu {

DeviceSession::DeviceSession(RatchetSession ratchet, IdentityPublic identity, std::optional<PendingPreKey> pending,
                             std::optional<QByteArray> ephemeral)
    : _ratchet(std::move(ratchet)), _identity(std::move(identity)), _pending(std::move(pending)),
      _ephemeral(std::move(ephemeral)) {}

DeviceSession DeviceSession::fromJson(const J &json) {
    std::optional<PendingPreKey> pending;
    if (const auto pend = json.objOrNull("pend")) {
        pending = PendingPreKey::fromJson(*pend);
    }
    return DeviceSession(RatchetSession::fromJson(json.obj("r")), IdentityPublic::fromBytes(json.bytes("id")),
                         std::move(pending), storedJson::optionalBytes(json, "eph", DhKeyPair::keySize));
}

Json DeviceSession::toJson() const {
    return jsonOfWritten(*this);
}

void DeviceSession::writeText(std::string &out) const {
    out += '{';
    appendJsonKey(out, "r");
    _ratchet.writeText(out);
    appendJsonField(out, "id", _identity.base64String().toStdString());
    if (_pending) {
        appendJsonField(out, "pend", _pending->toJson());
    }
    if (_ephemeral) {
        appendJsonField(out, "eph", b64Text(*_ephemeral));
    }
    out += '}';
}

} // namespace tazu
