#include "crypto/history_crypto.h"
#include "crypto/message_context.h"
#include "crypto/message_crypto.h"
#include "crypto/message_key_payload.h"
#include "crypto/prim.h"
#include "crypto/reaction_crypto.h"

#include "crypto_test_support.h"

#include <gtest/gtest.h>

using namespace tazu;
using tazu::test::cryptoError;
using tazu::test::flipped;

namespace {

const char *kMessageCannotDecrypt = "Не расшифровывается: другой ключ или данные повреждены";

const MessageContext kMessageContext{42, 7, QStringLiteral("3f1c9a52-7d1e-4b0a-9c61-2f6a5e4d8b10")};

// The context with one field changed, as a table of ways to misbind.
QList<std::pair<const char *, MessageContext>> otherContexts() {
    return {
        {"chat", {43, 7, kMessageContext.clientId}},
        {"sender", {42, 8, kMessageContext.clientId}},
        {"client id", {42, 7, kMessageContext.clientId + QLatin1Char('0')}},
        {"empty client id", {42, 7, QString()}},
    };
}

} // namespace

TEST(MessageContext, Bytes) {
    EXPECT_EQ(test::hexString(MessageContext{1, -1, QStringLiteral("ab")}.bytes()),
              "0000000000000001ffffffffffffffff6162");
}

TEST(MessageCrypto, SealsAndOpens) {
    const QByteArray key = QByteArray(32, 'k');
    const QByteArray body = R"({"kind":"text","text":"Привет"})";
    const QByteArray sealed = MessageCrypto::seal(key, body, kMessageContext);
    EXPECT_EQ(sealed.size(), body.size() + 29);
    EXPECT_EQ(sealed.at(0), 1);
    EXPECT_EQ(MessageCrypto::open(key, sealed, kMessageContext), body);
    EXPECT_NE(MessageCrypto::seal(key, body, kMessageContext), sealed) << "every seal draws a fresh nonce";
}

TEST(MessageCrypto, EmptyBodyAndShortOrNewerData) {
    const QByteArray key = QByteArray(32, 'k');
    const QByteArray sealed = MessageCrypto::seal(key, {}, kMessageContext);
    ASSERT_EQ(sealed.size(), 29);
    EXPECT_TRUE(MessageCrypto::open(key, sealed, kMessageContext).isEmpty());
    const char *versionText = "Повреждённое сообщение или версия новее приложения";
    EXPECT_EQ(cryptoError([&] { (void)MessageCrypto::open(key, sealed.first(28), kMessageContext); }), versionText);
    QByteArray newer = sealed;
    newer[0] = 2;
    EXPECT_EQ(cryptoError([&] { (void)MessageCrypto::open(key, newer, kMessageContext); }), versionText);
}

TEST(MessageCrypto, TamperTable) {
    const QByteArray key = QByteArray(32, 'k');
    const QByteArray sealed = MessageCrypto::seal(key, "hello", kMessageContext);
    // Byte 0 is the version; every other byte fails the tag.
    for (qsizetype i = 0; i < sealed.size(); ++i) {
        const char *expected = i == 0 ? "Повреждённое сообщение или версия новее приложения" : kMessageCannotDecrypt;
        EXPECT_EQ(cryptoError([&] { (void)MessageCrypto::open(key, flipped(sealed, i), kMessageContext); }), expected)
            << "byte " << i;
    }
    for (const auto &[name, context] : otherContexts()) {
        EXPECT_EQ(cryptoError([&] { (void)MessageCrypto::open(key, sealed, context); }), kMessageCannotDecrypt) << name;
    }
    EXPECT_EQ(cryptoError([&] { (void)MessageCrypto::open(QByteArray(32, 'j'), sealed, kMessageContext); }), kMessageCannotDecrypt);
}

TEST(MessageKeyPayload, BytesParseAndMatch) {
    const QByteArray key = QByteArray(32, 'k');
    const QByteArray sealed = MessageCrypto::seal(key, "hello", kMessageContext);
    const auto payload = MessageKeyPayload::forBody(key, sealed);
    const QByteArray bytes = payload.bytes();
    ASSERT_EQ(bytes.size(), 65);
    const auto parsed = MessageKeyPayload::parse(bytes);
    EXPECT_EQ(parsed.key(), key);
    EXPECT_EQ(parsed.hash(), Prim::sha256(sealed));
    EXPECT_TRUE(parsed.matches(sealed));
    for (qsizetype i = 0; i < sealed.size(); ++i) {
        EXPECT_FALSE(parsed.matches(flipped(sealed, i))) << "byte " << i;
    }
}

// Every byte of a payload is checked on the way to the body, as the engine
// takes it: parse, match against the body, open.
TEST(MessageKeyPayload, TamperTable) {
    const QByteArray key = QByteArray(32, 'k');
    const QByteArray sealed = MessageCrypto::seal(key, "hello", kMessageContext);
    const QByteArray bytes = MessageKeyPayload::forBody(key, sealed).bytes();
    auto openThrough = [&](const QByteArray &payloadBytes) {
        const auto payload = MessageKeyPayload::parse(payloadBytes);
        if (!payload.matches(sealed)) {
            throw TazuCryptoException(cryptoText::keyForOtherMessage);
        }
        return MessageCrypto::open(payload.key(), sealed, kMessageContext);
    };
    ASSERT_EQ(openThrough(bytes), "hello");
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char *expected = i == 0 ? "Повреждённый ключ сообщения"
            : i <= 32                 ? kMessageCannotDecrypt
                                      : "Ключ пришёл не к этому сообщению";
        EXPECT_EQ(cryptoError([&] { (void)openThrough(flipped(bytes, i)); }), expected) << "byte " << i;
    }
}

TEST(MessageKeyPayload, RefusesMalformed) {
    const QByteArray bytes = MessageKeyPayload(QByteArray(32, 'k'), QByteArray(32, 'h')).bytes();
    QByteArray version0 = bytes;
    version0[0] = 0;
    for (const QByteArray &bad : {bytes.first(64), bytes + 'x', version0, QByteArray()}) {
        EXPECT_EQ(cryptoError([&] { (void)MessageKeyPayload::parse(bad); }), "Повреждённый ключ сообщения");
    }
}

TEST(HistoryCrypto, SealsOpensAndRefuses) {
    const QByteArray historyKey(32, 'h');
    const QByteArray messageKey(32, 'm');
    const QByteArray record = HistoryCrypto::seal(historyKey, messageKey, kMessageContext);
    ASSERT_EQ(record.size(), 61);
    EXPECT_EQ(HistoryCrypto::open(historyKey, record, kMessageContext), messageKey);

    const char *corrupt = "Повреждённая запись истории";
    QByteArray version2 = record;
    version2[0] = 2;
    for (const QByteArray &bad : {record.first(60), record + 'x', version2}) {
        EXPECT_EQ(cryptoError([&] { (void)HistoryCrypto::open(historyKey, bad, kMessageContext); }), corrupt);
    }
    for (qsizetype i = 0; i < record.size(); ++i) {
        EXPECT_EQ(cryptoError([&] { (void)HistoryCrypto::open(historyKey, flipped(record, i), kMessageContext); }),
                  i == 0 ? corrupt : kMessageCannotDecrypt)
            << "byte " << i;
    }
    for (const auto &[name, context] : otherContexts()) {
        EXPECT_EQ(cryptoError([&] { (void)HistoryCrypto::open(historyKey, record, context); }), kMessageCannotDecrypt)
            << name;
    }
    EXPECT_EQ(cryptoError([&] { (void)HistoryCrypto::open(QByteArray(32, 'g'), record, kMessageContext); }), kMessageCannotDecrypt);
}

TEST(ReactionCrypto, SealsOpensAndBindsUserAndMessage) {
    const QByteArray messageKey(32, 'm');
    const QString emoji = QStringLiteral("👍🏽");
    const QByteArray envelope = ReactionCrypto::seal(messageKey, 5, emoji);
    EXPECT_EQ(envelope.size(), emoji.toUtf8().size() + 29);
    EXPECT_EQ(ReactionCrypto::open(messageKey, 5, envelope), emoji);
    EXPECT_EQ(cryptoError([&] { (void)ReactionCrypto::open(messageKey, 50, envelope); }), kMessageCannotDecrypt);
    EXPECT_EQ(cryptoError([&] { (void)ReactionCrypto::open(QByteArray(32, 'n'), 5, envelope); }), kMessageCannotDecrypt);
    const char *corrupt = "Повреждённая реакция";
    for (qsizetype i = 0; i < envelope.size(); ++i) {
        EXPECT_EQ(cryptoError([&] { (void)ReactionCrypto::open(messageKey, 5, flipped(envelope, i)); }),
                  i == 0 ? corrupt : kMessageCannotDecrypt)
            << "byte " << i;
    }
    QByteArray version2 = envelope;
    version2[0] = 2;
    for (const QByteArray &bad : {envelope.first(28), version2}) {
        EXPECT_EQ(cryptoError([&] { (void)ReactionCrypto::open(messageKey, 5, bad); }), corrupt);
    }
}

TEST(ReactionCrypto, TextThatIsNotUtf8IsAFormatError) {
    const QByteArray messageKey(32, 'm');
    const QByteArray nonce(12, 'n');
    for (const QByteArray &plain : {QByteArray("\xF0\x9F"), QByteArray("\xFF"), QByteArray("a\xC0\xAF")}) {
        const QByteArray envelope =
            QByteArray(1, 1) + nonce + Prim::aesGcmSeal(ReactionCrypto::key(messageKey, 9), nonce, plain);
        EXPECT_THROW((void)ReactionCrypto::open(messageKey, 9, envelope), FormatError) << plain.toHex().toStdString();
    }
    // A leading byte-order mark is kept as part of the text.
    const QString withMark = QStringLiteral("\uFEFF🙂");
    EXPECT_EQ(ReactionCrypto::open(messageKey, 9, ReactionCrypto::seal(messageKey, 9, withMark)), withMark);
}
