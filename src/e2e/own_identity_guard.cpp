#include "e2e/own_identity_guard.h"

#include "e2e/e2e_texts.h"

#include <cstdio>

namespace tazu {

bool OwnIdentityGuard::refuses(qint64 userId, const IdentityPublic &identity, const char *where) {
    if (userId != _ownUserId || identity == _own) {
        return false;
    }
    if (!_said.contains(identity.base64String())) {
        _said.insert(identity.base64String());
        std::fprintf(stderr, e2eText::foreignOwnSaid, where);
    }
    return true;
}

} // namespace tazu
