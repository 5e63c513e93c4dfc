#include "crypto/bytes.h"
#include "crypto/signal/device_session.h"
#include "crypto/signal/session_cipher.h"
#include "crypto/signal/session_record.h"

#include "crypto_test_support.h"
#include "session_test_support.h"

#include <gtest/gtest.h>

using namespace tazu;
using tazu::test::cryptoError;
using tazu::test::jsonOf;
using tazu::test::TestDevice;

namespace {

char typeOf(const QByteArray &message) {
    return message.at(3);
}

// The error an opening raises, and whether it left the record exactly as it was.
std::string failedOpen(TestDevice &device, SessionRecord &record, const QByteArray &data) {
    const std::string before = jsonOf(record);
    const std::string error = cryptoError([&] { (void)device.open(record, data); });
    EXPECT_EQ(jsonOf(record), before) << "a failed opening changed the record";
    return error;
}

// Alice has opened a session from Bob's published keys; Bob has none yet.
struct Conversation {
    TestDevice alice;
    TestDevice bob;
    SessionRecord aliceRecord;
    SessionRecord bobRecord;

    explicit Conversation(bool withOneTime = true) {
        aliceRecord.promote(SessionCipher::start(bob.bundle(withOneTime), alice.identity));
    }

    QByteArray fromAlice(const QByteArray &plain) {
        return SessionCipher::encrypt(*aliceRecord.current(), alice.identity.publicIdentity(), plain);
    }
    QByteArray fromBob(const QByteArray &plain) {
        return SessionCipher::encrypt(*bobRecord.current(), bob.identity.publicIdentity(), plain);
    }
};

} // namespace

TEST(SessionCipher, PreKeyMessagesUntilTheFirstReply) {
    Conversation c;
    const QByteArray first = c.fromAlice("one");
    const QByteArray second = c.fromAlice("two");
    ASSERT_EQ(typeOf(first), 2);
    ASSERT_EQ(typeOf(second), 2);
    EXPECT_EQ(first.size(), 109 + 40 + 3 + 16);
    EXPECT_EQ(first.first(4), QByteArray("TS\x01\x02", 4));
    EXPECT_EQ(first.sliced(4, 65), c.alice.identity.publicIdentity().bytes());
    EXPECT_EQ(readU32be(first, 101), 1u);
    EXPECT_EQ(readU32be(first, 105), 1u);

    const SessionDecrypted opened = c.bob.open(c.bobRecord, first);
    EXPECT_EQ(opened.plain, "one");
    EXPECT_EQ(opened.oneTimePreKeyId, 1);
    ASSERT_FALSE(c.bob.oneTimeKeys.contains(1));
    ASSERT_NE(c.bobRecord.current(), nullptr);
    EXPECT_EQ(c.bobRecord.current()->identity(), c.alice.identity.publicIdentity());
    EXPECT_EQ(c.bobRecord.current()->ephemeral(), first.sliced(69, 32));

    // The repeated head finds the session the first one made: the used-up
    // one-time key is not needed again.
    const SessionDecrypted again = c.bob.open(c.bobRecord, second);
    EXPECT_EQ(again.plain, "two");
    EXPECT_EQ(again.oneTimePreKeyId, std::nullopt);
    EXPECT_EQ(c.bobRecord.sessionCount(), 1);

    const QByteArray reply = c.fromBob("reply");
    EXPECT_EQ(typeOf(reply), 1);
    EXPECT_EQ(reply.size(), 4 + 40 + 5 + 16);
    EXPECT_EQ(c.alice.open(c.aliceRecord, reply).plain, "reply");
    EXPECT_FALSE(c.aliceRecord.current()->pending().has_value());

    const QByteArray third = c.fromAlice("three");
    EXPECT_EQ(typeOf(third), 1);
    EXPECT_EQ(c.bob.open(c.bobRecord, third).plain, "three");
}

TEST(SessionCipher, WithoutOneTimeKey) {
    Conversation c(false);
    const QByteArray first = c.fromAlice("hi");
    EXPECT_EQ(readU32be(first, 105), 0xFFFFFFFFu);
    const SessionDecrypted opened = c.bob.open(c.bobRecord, first);
    EXPECT_EQ(opened.plain, "hi");
    EXPECT_EQ(opened.oneTimePreKeyId, std::nullopt);
    EXPECT_EQ(c.bob.oneTimeKeys.size(), 3);
}

TEST(SessionCipher, RefusalsLeaveTheRecordAlone) {
    Conversation c;
    const QByteArray preKey = c.fromAlice("hello");
    QByteArray normal = preKey;
    normal.remove(4, 105);
    normal[3] = 1;
    auto withByte = [](QByteArray data, qsizetype at, char value) {
        data[at] = value;
        return data;
    };
    struct Case {
        const char *name;
        QByteArray data;
        const char *error;
    };
    const Case cases[] = {
        {"normal message without sessions", normal, "Нет сеанса с этим устройством"},
        {"pre-key message of 108 bytes", preKey.first(108), "Повреждённое сообщение"},
        {"pre-key message without ratchet tag", preKey.first(150), "Повреждённое сообщение"},
        {"other magic", withByte(preKey, 0, 'X'), "Это не сообщение сеанса Tazu или версия новее приложения"},
        {"newer version", withByte(preKey, 2, 2), "Это не сообщение сеанса Tazu или версия новее приложения"},
        {"three bytes", preKey.first(3), "Это не сообщение сеанса Tazu или версия новее приложения"},
        {"type 3", withByte(preKey, 3, 3), "Неизвестный вид сообщения сеанса"},
        {"malformed identity", withByte(preKey, 4, 2), "Повреждённый ключ личности"},
        {"unknown signed pre-key", withByte(preKey, 104, 9), "Подписанный ключ этого устройства уже заменён"},
        {"unknown one-time key", withByte(preKey, 108, 9), "Одноразовый ключ уже истрачен"},
        {"damaged ratchet message", test::flipped(preKey, 150),
         "Не расшифровывается: другой ключ или данные повреждены"},
        // Flipped, not set: a set byte may already hold the value (one run in 256).
        {"other sender identity", test::flipped(preKey, 40), "Не расшифровывается: другой ключ или данные повреждены"},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(failedOpen(c.bob, c.bobRecord, k.data), k.error) << k.name;
        EXPECT_TRUE(c.bobRecord.isEmpty()) << k.name;
    }
    EXPECT_EQ(c.bob.oneTimeKeys.size(), 3);
    EXPECT_EQ(c.bob.open(c.bobRecord, preKey).plain, "hello");
}

TEST(SessionCipher, ConsumedOneTimeKeyWithoutItsSession) {
    Conversation c;
    const QByteArray first = c.fromAlice("first");
    ASSERT_EQ(c.bob.open(c.bobRecord, first).plain, "first");
    // The session it made has been pushed out of the record.
    SessionRecord forgotten;
    EXPECT_EQ(failedOpen(c.bob, forgotten, first), "Одноразовый ключ уже истрачен");
}

TEST(SessionCipher, SignedPreKeyOfTheLastRotationStillOpens) {
    struct Case {
        const char *name;
        int rotations;
        const char *error;
    };
    const Case cases[] = {
        {"replaced once", 1, "<no error>"},
        {"replaced twice", 2, "Подписанный ключ этого устройства уже заменён"},
    };
    for (const Case &k : cases) {
        Conversation c;
        const QByteArray first = c.fromAlice("hi");
        for (int i = 0; i < k.rotations; ++i) {
            c.bob.previousSpk = c.bob.spk;
            c.bob.spk = SignedPreKey::generate(c.bob.identity, c.bob.spk.id() + 1);
        }
        EXPECT_EQ(cryptoError([&] { (void)c.bob.open(c.bobRecord, first); }), k.error) << k.name;
    }
}

TEST(SessionCipher, EarlierSessionOpensAndBecomesCurrent) {
    Conversation c;
    // Session 1 is answered, so Alice's later messages on it are normal ones.
    ASSERT_EQ(c.bob.open(c.bobRecord, c.fromAlice("s1")).plain, "s1");
    const QByteArray session1Ephemeral = *c.bobRecord.current()->ephemeral();
    ASSERT_EQ(c.alice.open(c.aliceRecord, c.fromBob("ok")).plain, "ok");
    // Alice starts session 2; Bob opens it, and session 1 moves back.
    c.aliceRecord.promote(SessionCipher::start(c.bob.bundle(), c.alice.identity));
    ASSERT_EQ(c.bob.open(c.bobRecord, c.fromAlice("s2")).plain, "s2");
    const QByteArray session2Ephemeral = *c.bobRecord.current()->ephemeral();
    ASSERT_EQ(c.bobRecord.previous().size(), 1);

    const QByteArray late =
        SessionCipher::encrypt(c.aliceRecord.sessionAt(1), c.alice.identity.publicIdentity(), "late");
    ASSERT_EQ(typeOf(late), 1);
    EXPECT_EQ(c.bob.open(c.bobRecord, late).plain, "late");
    EXPECT_EQ(c.bobRecord.current()->ephemeral(), session1Ephemeral);
    ASSERT_EQ(c.bobRecord.previous().size(), 1);
    EXPECT_EQ(c.bobRecord.previous()[0].ephemeral(), session2Ephemeral);
}

TEST(SessionCipher, SenderIdentity) {
    Conversation c;
    const QByteArray preKey = c.fromAlice("hello");
    const IdentityPublic alice = c.alice.identity.publicIdentity();
    EXPECT_EQ(SessionCipher::senderIdentity(preKey), alice);
    EXPECT_EQ(SessionCipher::senderIdentity(preKey.first(69)), alice);
    EXPECT_EQ(SessionCipher::senderIdentity(preKey.first(68)), std::nullopt);
    ASSERT_EQ(c.bob.open(c.bobRecord, preKey).plain, "hello");
    EXPECT_EQ(SessionCipher::senderIdentity(c.fromBob("reply")), std::nullopt);
    EXPECT_EQ(cryptoError([&] { (void)SessionCipher::senderIdentity("TS\x02\x02"); }),
              "Это не сообщение сеанса Tazu или версия новее приложения");
    QByteArray badIdentity = preKey;
    badIdentity[4] = 0;
    EXPECT_EQ(cryptoError([&] { (void)SessionCipher::senderIdentity(badIdentity); }), "Повреждённый ключ личности");
}

TEST(SessionCipher, StartRefusesUnusableBundles) {
    TestDevice alice;
    TestDevice bob;
    struct Case {
        const char *name;
        PreKeyBundle bundle;
        const char *error;
    };
    PreKeyBundle forged = bob.bundle();
    forged.signedPreKey = DhKeyPair::generate().publicKey();
    PreKeyBundle negativeId = bob.bundle();
    negativeId.signedPreKeyId = -1;
    PreKeyBundle wideId = bob.bundle();
    wideId.signedPreKeyId = 0x100000000LL;
    PreKeyBundle noneOneTimeId = bob.bundle();
    noneOneTimeId.oneTimePreKeyId = 0xFFFFFFFFLL;
    PreKeyBundle idWithoutKey = bob.bundle();
    idWithoutKey.oneTimePreKey.reset();
    PreKeyBundle shortOneTime = bob.bundle();
    shortOneTime.oneTimePreKey = QByteArray(31, 'k');
    const Case cases[] = {
        {"signature over another key", forged, "Подпись ключа собеседника не сходится — сервер мог его подменить"},
        {"negative signed pre-key id", negativeId, "Повреждённые данные"},
        {"signed pre-key id past u32", wideId, "Повреждённые данные"},
        {"one-time id that means none", noneOneTimeId, "Повреждённые данные"},
        {"one-time id without key", idWithoutKey, "Повреждённые данные"},
        {"short one-time key", shortOneTime, "Открытый ключ X25519 — 32 байта"},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(cryptoError([&] { (void)SessionCipher::start(k.bundle, alice.identity); }), k.error) << k.name;
    }
}
