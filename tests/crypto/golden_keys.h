#pragma once

#include "crypto/signal/dh_key_pair.h"
#include "crypto/signal/identity_key_pair.h"
#include "crypto/signal/signing_key_pair.h"

#include <QByteArray>

namespace tazu::test {

// 32 bytes counting up from `from`: the fixed keys of the golden vectors.
inline QByteArray counting(int from) {
    QByteArray out(32, Qt::Uninitialized);
    for (int i = 0; i < 32; ++i) {
        out[i] = static_cast<char>(from + i);
    }
    return out;
}

// The two fixed identities the golden vectors exchange messages between.
inline IdentityKeyPair goldenAlice() {
    return IdentityKeyPair(SigningKeyPair::fromSeed(counting(0xc0)), DhKeyPair::fromPrivate(counting(0xe0)));
}

inline IdentityKeyPair goldenBob() {
    return IdentityKeyPair(SigningKeyPair::fromSeed(counting(0x60)), DhKeyPair::fromPrivate(counting(0x70)));
}

} // namespace tazu::test
