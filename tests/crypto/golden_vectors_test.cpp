// Fixed keys and nonces through every construction. These bytes are what
// other devices and stored data hold: a changed label, layout or order fails
// here. The values were also derived independently from the format
// descriptions with another implementation (python3-cryptography).

#include "crypto/account_vault.h"
#include "crypto/history_crypto.h"
#include "crypto/labels.h"
#include "crypto/login_keys.h"
#include "crypto/media_crypto.h"
#include "crypto/message_context.h"
#include "crypto/message_crypto.h"
#include "crypto/message_key_payload.h"
#include "crypto/prim.h"
#include "crypto/reaction_crypto.h"
#include "crypto/signal/identity_key_pair.h"
#include "crypto/signal/pre_key_bundle.h"
#include "crypto/signal/safety_number.h"
#include "crypto/signal/signed_pre_key.h"
#include "crypto/signal/x3dh.h"

#include "crypto_test_support.h"
#include "golden_keys.h"
#include "support/run_sync.h"

#include <gtest/gtest.h>

using namespace tazu;
using tazu::test::counting;
using tazu::test::hexString;

namespace {

const QByteArray kMessageKey = counting(0x00);
const QByteArray kHistoryKey = counting(0x40);
const QByteArray kVaultKey = counting(0x80);
const QByteArray kNonce = counting(0xa0).first(12);
const MessageContext kContext{42, 7, QStringLiteral("3f1c9a52-7d1e-4b0a-9c61-2f6a5e4d8b10")};
const QByteArray kBody = QStringLiteral(R"({"kind":"text","text":"Привет"})").toUtf8();

constexpr auto alice = test::goldenAlice;
constexpr auto bob = test::goldenBob;

} // namespace

TEST(Labels, DistinctPrefixFreeAscii) {
    for (std::size_t i = 0; i < labels::all.size(); ++i) {
        const std::string_view a = labels::all[i];
        EXPECT_FALSE(a.empty());
        for (char c : a) {
            EXPECT_TRUE(c >= 0x20 && c < 0x7f) << a;
        }
        for (std::size_t j = 0; j < labels::all.size(); ++j) {
            if (i != j) {
                EXPECT_FALSE(labels::all[j].starts_with(a)) << a << " is a prefix of " << labels::all[j];
            }
        }
    }
}

TEST(GoldenVectors, MessageBodyPayloadAndHistory) {
    const QByteArray sealed = MessageCrypto::_seal(kMessageKey, kBody, kContext, kNonce);
    EXPECT_EQ(hexString(sealed),
              "01a0a1a2a3a4a5a6a7a8a9aaab9d3a17442baf20854011e2ab7358ecfc04c92164b08d60bc03dfa656c77bc7d167a7c5ddd25d89"
              "d5dad6d0032348decd64c0b8b29d");
    EXPECT_EQ(MessageCrypto::open(kMessageKey, sealed, kContext), kBody);
    EXPECT_EQ(hexString(MessageKeyPayload::forBody(kMessageKey, sealed).bytes()),
              "01000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f06c0f6df0d84eb6d10d27baf1d046f4fda20d7"
              "9ee71bacbb8d8087ae2eb23fcb");
    EXPECT_EQ(hexString(HistoryCrypto::_seal(kHistoryKey, kMessageKey, kContext, kNonce)),
              "01a0a1a2a3a4a5a6a7a8a9aaabd78e043ce6ee9a2a71664bf585b13ef9ff06e7d4f87a933afac5f481f5df60e740b9ec36c29b94"
              "f726407bed4bbf6a3e");
}

TEST(GoldenVectors, Reaction) {
    EXPECT_EQ(hexString(ReactionCrypto::key(kMessageKey, 5)),
              "c45d1fc58c4558ab785a4e83ee1abe34087c50e12696cfec85f5aa81d7340567");
    EXPECT_EQ(hexString(ReactionCrypto::_seal(kMessageKey, 5, QStringLiteral("👍"), kNonce)),
              "01a0a1a2a3a4a5a6a7a8a9aaab346886155c95bd78d4f6b4992965a35bbdf36ccd");
}

TEST(GoldenVectors, Media) {
    EXPECT_EQ(hexString(MediaCrypto::encrypt("media golden", kMessageKey)),
              "544d4544010001000063d9d1b7d40ce4d264cccc5b70f3d9013f4ef512645a1e76beb83c62");
    QByteArray plain(65537, Qt::Uninitialized);
    for (qsizetype i = 0; i < plain.size(); ++i) {
        plain[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    }
    EXPECT_EQ(hexString(Prim::sha256(MediaCrypto::encrypt(plain, kMessageKey))),
              "f557e89e79a57b22fae949b748119c3fee9b61797eebafbf778997e76ea4e30c");
}

TEST(GoldenVectors, LoginKeysAndVault) {
    const auto keys = test::runSync(LoginKeys::derive(QStringLiteral("пароль"), counting(0).first(16), 1000));
    EXPECT_EQ(hexString(keys.authKey()), "5a45737e69e72588e1bb8c1869d7a710f234984e2cc25e4321878504c896c599");
    EXPECT_EQ(hexString(keys.vaultKey()), "f32c3d88147985097c21f418cbd2073a5965731d298e9e65d3afffb443eccaa4");

    const QByteArray blob = AccountVault(alice(), kHistoryKey)._seal(kVaultKey, kNonce);
    EXPECT_EQ(blob.size(), 330);
    EXPECT_EQ(hexString(Prim::sha256(blob)), "f4613ba937389302771f91729097c555a4d09340b5bc180bd03b5df7719f36f6");
}

TEST(GoldenVectors, SignedPreKeyAndX3dh) {
    const SignedPreKey signedPreKey = SignedPreKey::_generate(bob(), 1, DhKeyPair::fromPrivate(counting(0x20)), 1);
    EXPECT_EQ(hexString(signedPreKey.sig()),
              "0540102883d8804667c3e86be32bee2fe434f68bfdb156008f2a56f85b92525ebc41911a56e25b7038e612df3a5c6092a479c52b"
              "d17c3053a9ce189f6df9ef04");
    const DhKeyPair oneTime = DhKeyPair::fromPrivate(counting(0x30));
    PreKeyBundle bundle{bob().publicIdentity(), 1, signedPreKey.key().publicKey(), signedPreKey.sig(), std::nullopt,
                        std::nullopt};
    const DhKeyPair ephemeral = DhKeyPair::fromPrivate(counting(0x50));
    EXPECT_EQ(hexString(X3dh::_initiate(bundle, alice(), ephemeral).sharedKey),
              "22f7bfc486fadc4db9bc4ba35336f15d8f16d64baf8f4186ce6f727651a38177");
    bundle.oneTimePreKeyId = 9;
    bundle.oneTimePreKey = oneTime.publicKey();
    EXPECT_EQ(hexString(X3dh::_initiate(bundle, alice(), ephemeral).sharedKey),
              "3fa0e97f4fac0924a9dfa48020ce0429bcd487164fbbb7e8a8a3f030ab87269b");
}

TEST(GoldenVectors, SafetyNumber) {
    EXPECT_EQ(hexString(SafetyNumber::fingerprint(alice().publicIdentity(), 42)),
              "5a07a1fb7c4f220d161c312025946dd965dce7442790cd5c997eb38ada5f0009");
    EXPECT_EQ(SafetyNumber::digits(alice().publicIdentity(), 42, 43, bob().publicIdentity()),
              QStringLiteral("128289935631245791720223300831268661769790296000593253640382"));
}
