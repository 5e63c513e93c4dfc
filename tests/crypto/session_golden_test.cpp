// Fixed keys through the whole session layer: X3DH, the ratchet's root,
// chain and message-key steps, the ratchet header and both session message
// types. These bytes are what peers exchange: a changed label, layout or
// order fails here. The values were also derived independently from the
// format descriptions with another implementation (python3-cryptography).

#include "crypto/signal/device_session.h"
#include "crypto/signal/identity_key_pair.h"
#include "crypto/signal/pre_key_bundle.h"
#include "crypto/signal/session_cipher.h"
#include "crypto/signal/session_record.h"
#include "crypto/signal/signed_pre_key.h"

#include "crypto_test_support.h"
#include "golden_keys.h"
#include "session_test_support.h"

#include <gtest/gtest.h>

using namespace tazu;
using tazu::test::counting;
using tazu::test::hexString;

namespace {

constexpr auto aliceKeys = test::goldenAlice;
constexpr auto bobKeys = test::goldenBob;

} // namespace

TEST(GoldenVectors, SessionMessages) {
    test::TestDevice bobDevice(bobKeys());
    bobDevice.spk = SignedPreKey::_generate(bobKeys(), 1, DhKeyPair::fromPrivate(counting(0x20)), 1);
    bobDevice.oneTimeKeys.clear();
    bobDevice.oneTimeKeys.insert(9, OneTimePreKey(9, DhKeyPair::fromPrivate(counting(0x30))));

    DeviceSession session = SessionCipher::_start(bobDevice.bundle(), aliceKeys(),
                                                  DhKeyPair::fromPrivate(counting(0x50)),
                                                  DhKeyPair::fromPrivate(counting(0x90)));
    const QByteArray preKey =
        SessionCipher::encrypt(session, aliceKeys().publicIdentity(), QStringLiteral("Привет").toUtf8());
    EXPECT_EQ(hexString(preKey),
              "5453010201dde3bccec7f3a66a1115f45d720f4dc135c3ae7c4e22dca38fdb1efd6a495ff8736845d54e87de09d6bb114aa704"
              "2c50a4a015bd9901d1a0026f5956533a1519392d174a38b3b1beafaf1fe824870841c5fa531bc6eafdb6402c124664488c1c00"
              "000001000000099fd7ad6dcff4298dd3f96d5b1b2af910a0535b1488d7f8fabb349a982880b6150000000000000000be51b1d1"
              "4f1e4013b493783c153eea77fcdab7ad442f8f5082064e59");

    session.clearPending();
    const QByteArray normal =
        SessionCipher::encrypt(session, aliceKeys().publicIdentity(), QStringLiteral("ещё").toUtf8());
    EXPECT_EQ(hexString(normal),
              "545301019fd7ad6dcff4298dd3f96d5b1b2af910a0535b1488d7f8fabb349a982880b6150000000000000001838ae3e0e25f36"
              "d4b1d94f2e5147a0a537075ed3e189");

    SessionRecord record;
    const SessionDecrypted opened = bobDevice.open(record, preKey);
    EXPECT_EQ(opened.plain, QStringLiteral("Привет").toUtf8());
    EXPECT_EQ(opened.oneTimePreKeyId, 9);
    // Bob's receiving chain after one message; his own new ratchet key is random.
    EXPECT_EQ(record.toJson()["cur"]["r"]["ckr"], "G2gnoO/nics8Xi8ZHIRGLVBKbySiCNaFosMfmPDKeWw=");
    EXPECT_EQ(bobDevice.open(record, normal).plain, QStringLiteral("ещё").toUtf8());
}
