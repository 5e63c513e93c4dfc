/*
 * Checks the frames of the protocol in both directions: the JSON text written for outgoing ones,
 * and the fields or errors that come from reading incoming ones. Incoming text goes through
 * Frame::decode() to a reader, which is either handed to the fromJson() of one frame type or to
 * test::readFrame(), which picks the type by the field `t`. The two routes divide the work: direct
 * calls check values and defaults, while readFrame() checks which types are known and which
 * message a bad field gives.
 */
#include "samples.h"

#include "protocol/frame.h"
#include "protocol/incoming_frames.h"
#include "util/error.h"

#include <gtest/gtest.h>

using namespace tazu;
using tazu::test::kMediaA;

namespace {

// Takes text up to its terminating zero, which suits the JSON literals here.
J frame(const char *json) {
    return Frame::decode(QByteArray(json));
}

} // namespace

TEST(OutgoingFrames, Auth) {
    EXPECT_EQ(jsonText(Frame::authFrame(QStringLiteral("abc"))), QByteArray(R"({"t":"auth","token":"abc"})"));
    // `notifications` appears when it is true; the call above shows that it is left out otherwise.
    EXPECT_EQ(jsonText(Frame::authFrame(QStringLiteral("abc"), true)),
              QByteArray(R"({"t":"auth","token":"abc","notifications":true})"));
}

TEST(OutgoingFrames, Signal) {
    // The bytes 1, 2, 3 encode to `AQID` without padding, since three bytes fill four base64
    // characters. With no hint given, the field is missing rather than null.
    EXPECT_EQ(jsonText(Frame::signalSendFrame(7, std::nullopt, {{12, QByteArray("\x01\x02\x03", 3)}}, 42)),
              QByteArray(R"({"t":"signal","chatId":7,"to":42,"payloads":{"12":"AQID"}})"));
    // Device ids become string keys. They are passed as 3, 1 and written as 1, 3, so the output
    // does not follow the order of the call.
    EXPECT_EQ(jsonText(Frame::signalSendFrame(7, QStringLiteral("video"), {{3, QByteArray("a")}, {1, QByteArray("b")}}, 42)),
              QByteArray(R"({"t":"signal","chatId":7,"to":42,"payloads":{"1":"Yg==","3":"YQ=="},"hint":"video"})"));
}

TEST(IncomingFrames, DecodeIsTheStrictObjectReader) {
    // Valid JSON that is not an object is refused just like broken JSON.
    EXPECT_THROW((void)Frame::decode(QByteArray("[1]")), FormatError);
    EXPECT_THROW((void)Frame::decode(QStringLiteral("{")), FormatError);
    // The root has an empty path, so messages start with the field itself, as in `поле t`, with
    // nothing before it.
    EXPECT_TRUE(Frame::decode(QStringLiteral("{}")).path().isEmpty());
}

TEST(IncomingFrames, EverySampleFrameReads) {
    for (const Json &sample : test::sampleFrames()) {
        // True means that the type was recognised and its fields could be read. The sample's `t`
        // in the failure output shows which one was not.
        EXPECT_TRUE(test::readFrame(Frame::decode(jsonText(sample)))) << sample["t"];
    }
    // An unknown type, a null type and a missing one are passed over with false, so they are no
    // error. A type that is not a string is one, and throws.
    EXPECT_FALSE(test::readFrame(frame(R"({"t":"notification","notification":{}})")));
    EXPECT_FALSE(test::readFrame(frame(R"({"t":null})")));
    EXPECT_FALSE(test::readFrame(frame(R"({"x":1})")));
    EXPECT_EQ(test::formatErrorOf([] { (void)test::readFrame(frame(R"({"t":5})")); }), QStringLiteral("поле t: ожидалась строка"));
}

TEST(IncomingFrames, FieldsOfEachType) {
    const auto hello = HelloFrame::fromJson(frame(R"({"t":"hello","me":{"user":{"id":1,"username":"u","displayName":"U"}},"now":99})"));
    EXPECT_EQ(hello.me.user.id, 1);
    EXPECT_EQ(hello.now, 99);
    // `now` may be missing and then has no value, unlike `me`, whose absence fails the frame in
    // the table further down.
    EXPECT_FALSE(HelloFrame::fromJson(frame(R"({"me":{"user":{"id":1,"username":"u","displayName":"U"}}})")).now);

    // Relies on the order of the samples: index 1 has to be the message with id 901 and two
    // reactions.
    const auto message = MessageFrame::fromJson(Frame::decode(jsonText(test::sampleFrames().at(1))));
    EXPECT_EQ(message.m.id, 901);
    EXPECT_EQ(message.m.reactions.size(), 2);

    const auto del = MessageDeleteFrame::fromJson(frame(R"({"chatId":4,"id":5})"));
    EXPECT_EQ(del.chatId, 4);
    EXPECT_EQ(del.id, 5);

    EXPECT_EQ(MediaDeletedFrame::fromJson(Frame::decode(jsonText(Json{{"id", kMediaA}}))).id, QString::fromLatin1(kMediaA));

    const auto read = ReadFrame::fromJson(frame(R"({"chatId":4,"userId":5,"upTo":6})"));
    EXPECT_EQ(read.chatId + read.userId + read.upTo, 15);

    // A frame without `kind` reads as text.
    EXPECT_EQ(TypingFrame::fromJson(frame(R"({"chatId":4,"userId":5})")).kind, QStringLiteral("text"));
    EXPECT_EQ(TypingFrame::fromJson(frame(R"({"chatId":4,"userId":5,"kind":"voice"})")).kind, QStringLiteral("voice"));

    const auto presence = PresenceFrame::fromJson(frame(R"({"userId":5,"online":false,"lastSeenAt":7})"));
    EXPECT_FALSE(presence.online);
    EXPECT_EQ(presence.lastSeenAt, 7);

    EXPECT_EQ(ChatFrame::fromJson(frame(R"({"chat":{"id":4,"kind":"direct"}})")).chat.id, 4);
    EXPECT_EQ(ChatGoneFrame::fromJson(frame(R"({"chatId":4})")).chatId, 4);

    // Without `reaction` the frame still reads and holds no value, which is how a removed reaction
    // arrives.
    const auto removed = ReactionFrame::fromJson(frame(R"({"chatId":1,"messageId":2,"userId":3})"));
    EXPECT_FALSE(removed.reaction.has_value());
    const auto set = ReactionFrame::fromJson(frame(R"({"chatId":1,"messageId":2,"userId":3,"reaction":{"userId":3,"envelope":"AQID","at":4}})"));
    // An ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(set.reaction.has_value());
    EXPECT_EQ(set.reaction->envelope, QByteArray("\x01\x02\x03", 3));

    const auto signal = SignalFrame::fromJson(frame(R"({"chatId":1,"from":2,"fromDevice":3,"payload":"AQID"})"));
    EXPECT_EQ(signal.fromDevice, 3);
    EXPECT_EQ(signal.payload, QByteArray("\x01\x02\x03", 3));

    // A missing version reads as an empty string, whereas the missing `name` two lines below gives
    // an optional without a value. Qt treats a null and an empty QString as equal here, so this
    // does not tell the two apart.
    EXPECT_EQ(ReleaseFrame::fromJson(frame(R"({"t":"release"})")).version, QString());
    EXPECT_EQ(ReleaseFrame::fromJson(frame(R"({"version":"2.0"})")).version, QStringLiteral("2.0"));
    EXPECT_FALSE(UserBlobFrame::fromJson(frame(R"({})")).name.has_value());
    EXPECT_EQ(UserBlobFrame::fromJson(frame(R"({"name":"chats"})")).name, QStringLiteral("chats"));
    EXPECT_EQ(UserFrame::fromJson(frame(R"({"user":{"id":8,"username":"u","displayName":"U"}})")).user.id, 8);
}

TEST(IncomingFrames, MissingOrMistypedRequiredFieldsFailTheFrame) {
    struct Row {
        const char *json;
        const char *message;
    };
    // The message gives the path from the frame's root, such as `m.chatId` or `reaction.at`, and
    // the type that was expected. A missing field and one of the wrong type get the same text:
    // `online` left out and `online` as "true" both ask for yes or no. A media id is refused when
    // it holds a path or upper-case hex digits, and `AQI` is refused as base64 because it lacks
    // its padding.
    const Row rows[] = {
        {R"({"t":"hello"})", "поле me: ожидался объект"},
        {R"({"t":"hello","me":{"user":{"id":1,"username":"u","displayName":"U"}},"now":"x"})", "поле now: ожидалось целое число"},
        {R"({"t":"message"})", "поле m: ожидался объект"},
        {R"({"t":"message_edit","m":{"id":1}})", "поле m.chatId: ожидалось целое число"},
        {R"({"t":"message_delete","chatId":1})", "поле id: ожидалось целое число"},
        {R"({"t":"media_deleted"})", "поле id: ожидалась строка"},
        {R"({"t":"media_deleted","id":"../x"})", "поле id: ожидался id медиафайла"},
        {R"({"t":"media_deleted","id":"0123456789ABCDEF0123456789ABCDEF"})", "поле id: ожидался id медиафайла"},
        {R"({"t":"read","chatId":1,"userId":2})", "поле upTo: ожидалось целое число"},
        {R"({"t":"typing","chatId":1})", "поле userId: ожидалось целое число"},
        {R"({"t":"typing","chatId":1,"userId":2,"kind":3})", "поле kind: ожидалась строка"},
        {R"({"t":"presence","userId":1})", "поле online: ожидалось да/нет"},
        {R"({"t":"presence","userId":1,"online":"true"})", "поле online: ожидалось да/нет"},
        {R"({"t":"chat","chat":[]})", "поле chat: ожидался объект"},
        {R"({"t":"chat_gone","chatId":1.5})", "поле chatId: ожидалось целое число"},
        {R"({"t":"reaction","chatId":1,"messageId":2,"userId":3,"reaction":{"userId":3,"envelope":"AQID"}})",
         "поле reaction.at: ожидалось целое число"},
        {R"({"t":"reaction","chatId":1,"messageId":2})", "поле userId: ожидалось целое число"},
        {R"({"t":"signal","chatId":1,"from":2,"fromDevice":3})", "поле payload: ожидалась строка"},
        {R"({"t":"signal","chatId":1,"from":2,"fromDevice":3,"payload":"AQI"})", "payload: неверный base64"},
        {R"({"t":"release","version":1})", "поле version: ожидалась строка"},
        {R"({"t":"user_blob","name":false})", "поле name: ожидалась строка"},
        {R"({"t":"user","user":{"id":8,"displayName":"U"}})", "поле user.username: ожидалась строка"},
    };
    for (const auto &row : rows) {
        // The lambda may capture the row by reference because formatErrorOf() has returned its
        // text before the loop moves on. fromUtf8() is needed as the expected messages are
        // Cyrillic in plain char literals.
        EXPECT_EQ(test::formatErrorOf([&] { (void)test::readFrame(frame(row.json)); }), QString::fromUtf8(row.message))
            << row.json;
    }
}
