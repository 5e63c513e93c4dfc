#pragma once

#include "crypto/signal/identity_public.h"
#include "crypto/signal/pending_pre_key.h"
#include "crypto/signal/ratchet_session.h"
#include "protocol/j.h"

#include <QByteArray>

#include <optional>
#include <string>

namespace tazu {

// One pairwise session with one peer device. A session this device opened
// carries `pending` until the peer's first reply has been read on it; one
// opened by a peer's pre-key message keeps that message's ephemeral key, by
// which the peer's further pre-key messages find it.
class DeviceSession final {
public:
    DeviceSession(RatchetSession ratchet, IdentityPublic identity, std::optional<PendingPreKey> pending,
                  std::optional<QByteArray> ephemeral);

    // {"r": ratchet, "id": base64 identity, "pend"?, "eph"?}; a malformed
    // identity is refused as a corrupt identity key.
    [[nodiscard]] static DeviceSession fromJson(const J &json);

    [[nodiscard]] Json toJson() const;
    // Appends the text of toJson().
    void writeText(std::string &out) const;

    [[nodiscard]] RatchetSession &ratchet() noexcept { return _ratchet; }
    [[nodiscard]] const RatchetSession &ratchet() const noexcept { return _ratchet; }
    // The peer's identity the session was made with.
    [[nodiscard]] const IdentityPublic &identity() const noexcept { return _identity; }
    [[nodiscard]] const std::optional<PendingPreKey> &pending() const noexcept { return _pending; }
    [[nodiscard]] const std::optional<QByteArray> &ephemeral() const noexcept { return _ephemeral; }

    // The peer has answered: later messages need no pre-key head.
    void clearPending() noexcept { _pending.reset(); }

private:
    RatchetSession _ratchet;
    IdentityPublic _identity;
    std::optional<PendingPreKey> _pending;
    std::optional<QByteArray> _ephemeral;
};

} // namespace tazu
