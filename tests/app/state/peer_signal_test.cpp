/*
 * Checks that a signal between peers is tied to its chat: encoding writes the chat id into the
 * JSON, and decoding compares it with the expected chat and removes it again. What does not match
 * or cannot be read ends in a FormatError.
 */
#include "app/net/peer_signal.h"

#include "util/error.h"

#include <gtest/gtest.h>

namespace tazu {
namespace {

TEST(PeerSignal, EncodeSetsTheChatAndDecodeTakesItOut) {
    // The data already names chat 99, which encoding must overwrite with 42 instead of keeping.
    const Json data{{"k", "offer"}, {"chat", 99}, {"sdp", "v=0"}};
    const QByteArray plain = PeerSignal::encode(data, 42);
    const Json sent = Json::parse(plain.toStdString());
    EXPECT_EQ(sent["chat"], 42);
    EXPECT_EQ(sent["sdp"], "v=0");
    const Json back = PeerSignal::decode(plain, 42);
    EXPECT_EQ(back, (Json{{"k", "offer"}, {"sdp", "v=0"}}));

    const PeerSignal signal(42, 7, 3, back);
    EXPECT_EQ(signal.kind(), QStringLiteral("offer"));
    // A missing `k` and one that is not a string both give an empty kind instead of an error.
    EXPECT_EQ(PeerSignal(1, 2, 3, Json{{"x", 1}}).kind(), QString());
    EXPECT_EQ(PeerSignal(1, 2, 3, Json{{"k", 5}}).kind(), QString());
}

TEST(PeerSignal, DecodeRefusesWhatDoesNotBelongToTheChat) {
    struct Case {
        QByteArray bytes;
        QString message;
    };
    const QString otherChat = QStringLiteral("Сигнал из другого чата");
    // The id must be the same whole number: another id, none, the text "42" and 42.5 are all
    // refused with one message. The cases with an empty message check the error type alone.
    const QList<Case> cases{
        {R"({"k":"ice","chat":43})", otherChat},
        {R"({"k":"ice"})", otherChat},
        {R"({"k":"ice","chat":"42"})", otherChat},
        {R"({"k":"ice","chat":42.5})", otherChat},
        {R"(["chat",42])", {}},
        {R"({"k":)", {}},
        {QByteArray("{\"k\":\"\xff\xfe\",\"chat\":42}"), {}},
    };
    for (const Case &c : cases) {
        try {
            (void)PeerSignal::decode(c.bytes, 42);
            ADD_FAILURE() << c.bytes.toStdString();
        } catch (const FormatError &error) {
            if (!c.message.isEmpty()) {
                EXPECT_EQ(error.message(), c.message) << c.bytes.toStdString();
            }
        }
    }
}

} // namespace
} // namespace tazu
