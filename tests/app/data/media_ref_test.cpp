/*
 * Checks how a reference to an encrypted attachment is written to JSON, read back and refused when
 * malformed, and how messages expose it. Parsing takes an origin: received content must carry a
 * full id and key, while the user's own unsent content may also have both empty, which is the
 * pending form. Message content turns a parsing failure into a missing attachment instead of an
 * error, and a chat message picks the origin from its own state. Most cases start from one
 * complete reference and change a single key.
 */
#include "app/data/chat_message.h"
#include "app/data/media_ref.h"
#include "app/data/message_content.h"

#include "qstring_print.h"
#include "util/error.h"

#include <gtest/gtest.h>

namespace tazu {
namespace {

// The id has 32 lowercase hex digits, the key is 32 bytes in Base64, and the hash has 64 lowercase
// hex digits. The refused cases below each break one of these shapes.
const char *const kId = "0123456789abcdef0123456789abcdef";
const QString kKey = QString::fromLatin1(QByteArray(32, 'k').toBase64());
const QString kHash = QStringLiteral("ab").repeated(32);

using Origin = MediaRef::Origin;

// A complete reference with one key replaced (or removed when `value` is absent).
Json complete(const char *key = nullptr, std::optional<Json> value = std::nullopt) {
    Json ref{{"id", kId}, {"cipherHash", kHash.toStdString()}, {"cipherSize", 44}, {"chat", 7},
             {"key", kKey.toStdString()}, {"size", 12}, {"mime", "image/png"}, {"w", 640}, {"h", 480}};
    if (key) {
        // An absent value and a JSON null are different things here: the first erases the key, the
        // second stores null under it.
        if (value) {
            ref[key] = *value;
        } else {
            ref.erase(key);
        }
    }
    return ref;
}

// The id and key are written even when empty, since together they mark the pending form, while an
// empty name and unset optional fields are left out.
TEST(MediaRefJson, PendingReferenceIsWrittenWithEmptyIdAndKey) {
    MediaRef ref;
    ref.size = 1000;
    ref.mime = QStringLiteral("image/jpeg");
    EXPECT_EQ(jsonText(ref.toJson()), QByteArray(R"({"id":"","key":"","size":1000,"mime":"image/jpeg"})"));
}

TEST(MediaRefJson, EveryFieldInOrderAndBack) {
    MediaRef ref;
    ref.id = QString::fromLatin1(kId);
    ref.cipherHash = kHash;
    ref.cipherSize = 44;
    ref.chat = 7;
    ref.key = QByteArray(32, 'k');
    ref.size = 12;
    ref.mime = QStringLiteral("audio/ogg");
    ref.name = QStringLiteral("голос.ogg");
    ref.w = 1;
    ref.h = 2;
    ref.dur = 3.5;
    ref.thumb = QByteArray("jpg");
    ref.wave = QByteArray(48, '\x1f');
    // All fields are set, so the list of keys below fixes the whole written order. The round trip
    // is compared as text for the same reason: equal values in another order would be a different
    // message.
    const Json json = ref.toJson();
    QStringList keys;
    for (const auto &[key, value] : json.items()) {
        keys.append(QString::fromStdString(key));
    }
    EXPECT_EQ(keys.join(QLatin1Char(',')),
              QStringLiteral("id,cipherHash,cipherSize,chat,key,size,mime,name,w,h,dur,thumb,wave"));
    const MediaRef back = MediaRef::fromJson(json, Origin::received);
    EXPECT_EQ(jsonText(back.toJson()), jsonText(json));
    EXPECT_EQ(back.key, ref.key);
    EXPECT_EQ(back.wave, ref.wave);
    EXPECT_EQ(back.dur, 3.5);
}

TEST(MediaRefJson, DefaultsAndNumbers) {
    // A fractional size is cut, not rounded: 5.9 becomes 5. The empty id and key are accepted only
    // because the origin is the user's own unsent content.
    const MediaRef minimal = MediaRef::fromJson(Json{{"id", ""}, {"key", ""}, {"size", 5.9}}, Origin::ownUnsent);
    EXPECT_EQ(minimal.size, 5);
    EXPECT_EQ(minimal.mime, QStringLiteral("application/octet-stream"));
    EXPECT_TRUE(minimal.name.isEmpty());
    EXPECT_FALSE(minimal.cipherHash || minimal.cipherSize || minimal.chat || minimal.w || minimal.h || minimal.dur ||
                 minimal.thumb || minimal.wave);
    EXPECT_TRUE(minimal.isPending());

    // A null type is treated like a missing one and gets the default instead of being refused.
    const MediaRef nulls = MediaRef::fromJson(complete("mime", Json()), Origin::received);
    EXPECT_EQ(nulls.mime, QStringLiteral("application/octet-stream"));

    // JSON numbers may arrive in either form: 640.0 is accepted as a whole width, and a duration
    // of 12 becomes a double, so it is written back as 12.0.
    Json withNumbers = complete("w", 640.0);
    withNumbers["dur"] = 12;
    const MediaRef numbers = MediaRef::fromJson(withNumbers, Origin::received);
    EXPECT_EQ(numbers.w, 640);
    EXPECT_EQ(numbers.dur, 12.0);
    EXPECT_EQ(jsonText(Json(*numbers.dur)), QByteArray("12.0"));
}

// Received content is outside input: the id becomes a URL path and a cache
// file name, the key goes to AES, the numbers size buffers.
TEST(MediaRefJson, ReceivedReferenceMustBeCompleteAndWellFormed) {
    // One digit more than the 64 a hash must have.
    const std::string longHash(65, 'a');
    const QList<Json> refused = {
        complete("id", "../../../home/u/.ssh/id_ed25519"),
        complete("id", "0123456789ABCDEF0123456789ABCDEF"),
        complete("id", "0123456789abcdef0123456789abcde"),
        complete("id", "0123456789abcdef0123456789abcdef0"),
        complete("id", "0123456789abcdef/123456789abcdef"),
        complete("id", ""),
        complete("id", 5),
        complete("id"),
        complete("key", QByteArray(16, 'k').toBase64().toStdString()),
        complete("key", QByteArray(33, 'k').toBase64().toStdString()),
        complete("key", ""),
        complete("key", "not base64!"),
        complete("key"),
        complete("size", -1),
        complete("size", 1e300),
        complete("size", "12"),
        complete("size"),
        complete("cipherSize", -44),
        complete("chat", true),
        complete("w", -640),
        complete("h", 1e19),
        complete("dur", -1),
        complete("dur", "3"),
        complete("cipherHash", "xyz"),
        complete("cipherHash", longHash),
        complete("cipherHash", kHash.toUpper().toStdString()),
        complete("thumb", "%%%%"),
        complete("wave", 48),
        complete("name", Json::array()),
        Json::array(),
    };
    // Both origins must refuse each case. Being one's own unsent content excuses only an empty id
    // together with an empty key, so an empty id beside a real key still fails. FormatError is the
    // one exception callers have to expect, even for a number such as 1e300 that fits no integer.
    for (const Json &json : refused) {
        EXPECT_THROW((void)MediaRef::fromJson(json, Origin::received), FormatError) << json.dump();
        EXPECT_THROW((void)MediaRef::fromJson(json, Origin::ownUnsent), FormatError) << json.dump();
    }
    EXPECT_NO_THROW((void)MediaRef::fromJson(complete(), Origin::received));
    // The hash may be missing, but when it is present it has to be well formed.
    EXPECT_NO_THROW((void)MediaRef::fromJson(complete("cipherHash"), Origin::received));
}

TEST(MediaRefJson, PendingFormOnlyForOwnUnsentContent) {
    const Json pending{{"id", ""}, {"key", ""}, {"size", 1000}, {"mime", "image/jpeg"}};
    EXPECT_THROW((void)MediaRef::fromJson(pending, Origin::received), FormatError);
    EXPECT_TRUE(MediaRef::fromJson(pending, Origin::ownUnsent).isPending());
    // Half pending is neither form.
    Json halfKey = pending;
    // A real key with an empty id; the case after it is the reverse. Accepting either would let
    // code that tests only one of the two fields take the reference for complete.
    halfKey["key"] = kKey.toStdString();
    EXPECT_THROW((void)MediaRef::fromJson(halfKey, Origin::ownUnsent), FormatError);
    Json halfId = pending;
    halfId["id"] = kId;
    EXPECT_THROW((void)MediaRef::fromJson(halfId, Origin::ownUnsent), FormatError);
}

TEST(MediaRefInContent, BadAttachmentDropsOnlyItself) {
    const MessageContent good(QStringLiteral("file"), QStringLiteral("отчёт"), 4,
                              Json{{"media", complete("name", "a.pdf")}, {"album", "x"}});
    ASSERT_TRUE(good.media());
    EXPECT_EQ(good.media()->name, QStringLiteral("a.pdf"));

    // The name is valid, yet the preview below says only "Файл": once the reference is refused,
    // none of its fields are used.
    Json badRef = complete("id", "../x");
    badRef["name"] = "a.pdf";
    // withExtra returns a changed copy, so `good` keeps its attachment and is used again at the
    // end.
    const MessageContent bad = good.withExtra("media", badRef);
    EXPECT_FALSE(bad.media());
    EXPECT_EQ(bad.text(), QStringLiteral("отчёт"));
    EXPECT_EQ(bad.reply(), 4);
    EXPECT_EQ(bad.previewFor(false), QStringLiteral("\U0001F4CE Файл, отчёт"));
    // The broken reference is still carried as it came.
    EXPECT_EQ(MessageContent::fromBytes(bad.toBytes()).toBytes(), bad.toBytes());

    EXPECT_FALSE(good.withExtra("media", "0123").media());
}

// Content cannot tell whose it is, so media() without an argument reads strictly as received, and
// the caller has to name the looser origin. A chat message can tell, and does so from its id and
// status.
TEST(MediaRefInContent, MessageReadsPendingFormOnlyWhileItsOwnCopyIsUnsent) {
    MediaRef pending;
    pending.size = 3;
    pending.name = QStringLiteral("a.pdf");
    const MessageContent content(QStringLiteral("file"), {}, std::nullopt, Json{{"media", pending.toJson()}});
    EXPECT_FALSE(content.media());
    EXPECT_TRUE(content.media(Origin::ownUnsent));
    // The preview names the file either way: it fetches nothing.
    EXPECT_EQ(content.preview(), QStringLiteral("\U0001F4CE a.pdf"));

    // Server id 0 with the status sending or failed makes the message own and unsent, so its
    // pending attachment can be read. A failed message keeps it too.
    ChatMessage sending(1, QStringLiteral("c"), 0, 0, 9, content, false, std::nullopt, MsgStatus::sending);
    EXPECT_TRUE(sending.isOwnUnsent());
    EXPECT_TRUE(sending.media());
    sending.status = MsgStatus::failed;
    EXPECT_TRUE(sending.media());

    const ChatMessage received(1, QStringLiteral("c"), 0, 77, 9, content);
    EXPECT_FALSE(received.isOwnUnsent());
    EXPECT_FALSE(received.media());
    // Id 0 alone is not enough: with no status given the message counts as sent, and the pending
    // form is refused. The last case has no content at all and simply yields no attachment.
    const ChatMessage withoutId(1, QStringLiteral("c"), 0, 0, 9, content);
    EXPECT_FALSE(withoutId.media());
    EXPECT_FALSE(ChatMessage(1, QStringLiteral("c"), 0, 0, 9).media());
}

// A message built without a status is sent, not sending, so code that creates an outgoing message
// must pass the status itself.
TEST(ChatMessage, ConstructionDefaults) {
    const ChatMessage m(3, QStringLiteral("uuid"), 1000, 0, 5);
    EXPECT_EQ(m.chatId, 3);
    EXPECT_EQ(m.clientId, QStringLiteral("uuid"));
    EXPECT_EQ(m.createdAt, 1000);
    EXPECT_EQ(m.id, 0);
    EXPECT_EQ(m.senderId, 5);
    EXPECT_EQ(m.status, MsgStatus::sent);
    EXPECT_FALSE(m.deleted || m.vanishing);
    EXPECT_FALSE(m.content || m.editedAt || m.error || m.key || m.bytes || m.sourcePath || m.progress || m.upload);
    EXPECT_TRUE(m.reactions.isEmpty());
}

} // namespace
} // namespace tazu
