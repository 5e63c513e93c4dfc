#include "app/data/chat_message.h"
#include "app/data/message_forwarding.h"

#include "qstring_print.h"

#include <gtest/gtest.h>

namespace tazu {
namespace {

Json media(const QString &id) {
    MediaRef ref;
    ref.id = id;
    ref.key = id.isEmpty() ? QByteArray() : QByteArray(32, 'k');
    ref.size = 1;
    return ref.toJson();
}

const QString kForwardedId = QStringLiteral("0123456789abcdef0123456789abcdef");

ChatMessage message(const char *kind, Json extra = Json::object(), qint64 id = 7,
                    MsgStatus status = MsgStatus::sent) {
    return ChatMessage(1, QStringLiteral("c"), 0, id, 2,
                       MessageContent(QString::fromLatin1(kind), QStringLiteral("x"), std::nullopt, std::move(extra)),
                       false, std::nullopt, status);
}

TEST(MessageForwarding, CanForwardTable) {
    struct Case {
        ChatMessage message;
        bool expected;
    };
    ChatMessage deleted = message("text");
    deleted.deleted = true;
    ChatMessage vanishing = message("text");
    vanishing.vanishing = true;
    ChatMessage noContent = message("text");
    noContent.content.reset();
    const QList<Case> cases = {
        {message("text"), true},
        {message("photo", Json{{"media", media(kForwardedId)}}), true},
        {message("sticker", Json{{"media", media(kForwardedId)}}), true},
        {message("voice", Json{{"media", media(kForwardedId)}}), true},
        {message("photo"), false},
        {message("file", Json{{"media", media(QString())}}), false},
        {message("file", Json{{"media", media(QString())}}, 0, MsgStatus::failed), false},
        {message("text", Json::object(), 0, MsgStatus::sending), false},
        {message("text", Json::object(), 7, MsgStatus::failed), false},
        {message("call", Json{{"call", {{"status", "ended"}}}}), false},
        {message("system"), false},
        {message("p2p", Json{{"p2p", {{"id", "t"}, {"size", 1}, {"dev", 1}}}}), false},
        {message("wallpaper", Json{{"media", media(kForwardedId)}}), false},
        {message("poll"), false},
        {deleted, false},
        {vanishing, false},
        {noContent, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(canForwardMessage(c.message), c.expected)
            << (c.message.content ? c.message.content->toBytes().toStdString() : "no content");
    }
}

TEST(MessageForwarding, ExtraKeepsTheFirstAuthor) {
    const MessageContent plain = MessageContent::text(QStringLiteral("x"));
    EXPECT_EQ(jsonText(forwardingExtra(plain, QStringLiteral("Ира"), false)),
              QByteArray(R"({"forward":{"name":"Ира"}})"));
    EXPECT_EQ(jsonText(forwardingExtra(plain, QStringLiteral("Ира"), true)), QByteArray(R"({"forward":{}})"));
    EXPECT_EQ(jsonText(forwardingExtra(plain, QString(), false)), QByteArray(R"({"forward":{}})"));

    const auto forwarded = [](Json mark) {
        return MessageContent(QStringLiteral("text"), QStringLiteral("x"), std::nullopt, Json{{"forward", mark}});
    };
    EXPECT_EQ(jsonText(forwardingExtra(forwarded(Json{{"name", "Аня"}}), QStringLiteral("Ира"), false)),
              QByteArray(R"({"forward":{"name":"Аня"}})"));
    // A hidden first author stays hidden.
    EXPECT_EQ(jsonText(forwardingExtra(forwarded(Json::object()), QStringLiteral("Ира"), false)),
              QByteArray(R"({"forward":{}})"));
    EXPECT_EQ(jsonText(forwardingExtra(forwarded(Json{{"name", 5}}), QStringLiteral("Ира"), false)),
              QByteArray(R"({"forward":{}})"));
    // A mark that is no object is no earlier forward.
    EXPECT_EQ(jsonText(forwardingExtra(forwarded("Аня"), QStringLiteral("Ира"), false)),
              QByteArray(R"({"forward":{"name":"Ира"}})"));
}

TEST(MessageForwarding, Label) {
    const auto with = [](Json extra) {
        return std::optional<MessageContent>(
            MessageContent(QStringLiteral("text"), QString(), std::nullopt, std::move(extra)));
    };
    EXPECT_FALSE(forwardedLabel(std::nullopt));
    EXPECT_FALSE(forwardedLabel(with(Json::object())));
    EXPECT_FALSE(forwardedLabel(with(Json{{"forward", "Аня"}})));
    EXPECT_EQ(forwardedLabel(with(Json{{"forward", {{"name", "Аня"}}}})), QStringLiteral("Переслано от Аня"));
    EXPECT_EQ(forwardedLabel(with(Json{{"forward", Json::object()}})), QStringLiteral("Пересланное сообщение"));
    EXPECT_EQ(forwardedLabel(with(Json{{"forward", {{"name", ""}}}})), QStringLiteral("Пересланное сообщение"));
}

} // namespace
} // namespace tazu
