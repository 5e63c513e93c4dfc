#pragma once

#include "crypto/signal/identity_public.h"

#include <QSet>
#include <QString>

namespace tazu {

// Every genuine device of an account opens the same vault, so all hold its
// identity: any other identity given to the own account (a device's keys, a
// first message, a profile) is the server's or a forger's, and is refused.
class OwnIdentityGuard final {
public:
    OwnIdentityGuard(qint64 ownUserId, IdentityPublic own) : _ownUserId(ownUserId), _own(std::move(own)) {}

    // True when `identity` is given to the own account and is not the
    // vault's; each such identity is said once on stderr, with `where` it
    // came from and no key.
    bool refuses(qint64 userId, const IdentityPublic &identity, const char *where);
    [[nodiscard]] qint64 owner() const noexcept { return _ownUserId; }
    [[nodiscard]] const IdentityPublic &own() const noexcept { return _own; }

private:
    qint64 _ownUserId;
    IdentityPublic _own;
    QSet<QString> _said;
};

} // namespace tazu
