#include "app/data/message_content.h"

#include "qstring_print.h"
#include "util/error.h"

#include <gtest/gtest.h>

namespace tazu {
namespace {

MessageContent read(const char *json) {
    return MessageContent::fromBytes(QByteArray(json));
}

QByteArray hex32(char c) {
    return QByteArray(32, c);
}

// A complete reference as an upload returns it.
Json uploadedMedia(const QString &name, std::optional<double> dur = std::nullopt) {
    MediaRef ref;
    ref.id = QStringLiteral("0123456789abcdef0123456789abcdef");
    ref.key = hex32('k');
    ref.size = 10;
    ref.name = name;
    ref.dur = dur;
    return ref.toJson();
}

TEST(MessageContentBytes, MinimalObjectsReadAsEmptyText) {
    for (const char *json : {R"({"t":"text"})", "{}", R"({"t":null,"text":null,"reply":null})"}) {
        const MessageContent c = read(json);
        EXPECT_EQ(c.kind(), QStringLiteral("text")) << json;
        EXPECT_TRUE(c.text().isEmpty());
        EXPECT_FALSE(c.reply());
        EXPECT_TRUE(c.extra().empty());
    }
}

TEST(MessageContentBytes, ReplyIsTruncatedToAnInteger) {
    EXPECT_EQ(read(R"({"reply":12.0})").reply(), 12);
    EXPECT_EQ(read(R"({"reply":12.9})").reply(), 12);
    EXPECT_EQ(read(R"({"reply":-3.5})").reply(), -3);
    EXPECT_EQ(read(R"({"reply":9007199254740993})").reply(), 9007199254740993LL);
}

TEST(MessageContentBytes, UnreadableContent) {
    const QList<QByteArray> damaged = {
        R"({"t":5})",
        R"({"t":"text","text":["a"]})",
        R"({"reply":"12"})",
        R"({"reply":true})",
        R"({"reply":1e300})",
        R"({"reply":9223372036854775808})",
        R"([])",
        R"("text")",
        R"(null)",
        R"({"t":"text")",
        QByteArray("{\"text\":\"a\xff\"}"),
        QByteArray("{\"text\":\"\xed\xa0\x80\"}"),
        QByteArray(),
    };
    for (const QByteArray &bytes : damaged) {
        EXPECT_THROW((void)MessageContent::fromBytes(bytes), FormatError) << bytes.toStdString();
    }
}

TEST(MessageContentBytes, OrderIsKindTextReplyThenExtraAsRead) {
    const MessageContent c =
        read(R"({"zeta":1,"t":"photo","alpha":{"b":2,"a":1},"text":"x","reply":3,"media":null,"album":"q"})");
    const QByteArray expected = R"({"t":"photo","text":"x","reply":3,"zeta":1,"alpha":{"b":2,"a":1},"media":null,"album":"q"})";
    EXPECT_EQ(c.toBytes(), expected);
    EXPECT_EQ(MessageContent::fromBytes(c.toBytes()).toBytes(), expected);
}

TEST(MessageContentBytes, WrittenFormOfBuiltContent) {
    EXPECT_EQ(MessageContent::text(QString()).toBytes(), QByteArray(R"({"t":"text"})"));
    EXPECT_EQ(MessageContent::text(QStringLiteral("Привет \"мир\""), 5).toBytes(),
              QByteArray(R"({"t":"text","text":"Привет \"мир\"","reply":5})"));
    // The fields' own keys never come twice from the extra map.
    const MessageContent c(QStringLiteral("file"), QStringLiteral("a"), std::nullopt,
                           Json{{"t", "x"}, {"k", 1}, {"text", "y"}, {"reply", 9}});
    EXPECT_EQ(c.toBytes(), QByteArray(R"({"t":"file","text":"a","k":1})"));
}

TEST(MessageContentBytes, WithExtraKeepsThePlaceOfAReplacedKey) {
    const MessageContent c = read(R"({"t":"photo","a":1,"media":{"id":""},"b":2})");
    EXPECT_EQ(c.withExtra("media", Json{{"id", "x"}}).toBytes(),
              QByteArray(R"({"t":"photo","a":1,"media":{"id":"x"},"b":2})"));
    EXPECT_EQ(c.withExtra("c", 3).toBytes(), QByteArray(R"({"t":"photo","a":1,"media":{"id":""},"b":2,"c":3})"));
    EXPECT_EQ(c.toBytes(), QByteArray(R"({"t":"photo","a":1,"media":{"id":""},"b":2})"));
}

TEST(MessageContentPreview, Table) {
    struct Case {
        MessageContent content;
        bool mine;
        QString preview;
    };
    const auto make = [](const char *kind, const char *text, Json extra = Json::object()) {
        return MessageContent(QString::fromUtf8(kind), QString::fromUtf8(text), std::nullopt, std::move(extra));
    };
    const QString newer = QStringLiteral("Сообщение новой версии Tazu — обновите приложение");
    const QList<Case> cases = {
        {make("text", "a ||secret|| b"), true, QStringLiteral("a ▒▒▒▒▒▒ b")},
        {make("system", "Ира ||вошла||"), true, QStringLiteral("Ира ||вошла||")},
        {make("photo", ""), true, QStringLiteral("\U0001F5BC Фото")},
        {make("photo", "на ||море||"), true, QStringLiteral("\U0001F5BC Фото, на ▒▒▒▒")},
        {make("video", "x"), true, QStringLiteral("\U0001F39E Видео, x")},
        {make("file", "", Json{{"media", uploadedMedia(QStringLiteral("отчёт.pdf"))}}), true,
         QStringLiteral("\U0001F4CE отчёт.pdf")},
        {make("file", "c", Json{{"media", uploadedMedia(QString())}}), true, QStringLiteral("\U0001F4CE Файл, c")},
        {make("file", ""), true, QStringLiteral("\U0001F4CE Файл")},
        {make("voice", "", Json{{"media", uploadedMedia(QString(), 7.4)}}), true,
         QStringLiteral("\U0001F3A4 Голосовое (0:07)")},
        {make("voice", "", Json{{"media", uploadedMedia(QString())}}), true, QStringLiteral("\U0001F3A4 Голосовое")},
        {make("circle", "", Json{{"media", uploadedMedia(QString(), 750)}}), true,
         QStringLiteral("\u2B55 Видеосообщение (12:30)")},
        {make("sticker", ""), true, QStringLiteral("Стикер")},
        {make("p2p", "", Json{{"p2p", {{"id", "t1"}, {"name", "a.iso"}, {"size", 5}, {"dev", 2}}}}), true,
         QStringLiteral("\U0001F4E6 a.iso")},
        {make("p2p", "hi", Json{{"p2p", {{"name", "a.iso"}, {"size", 5}, {"dev", 2}}}}), true,
         QStringLiteral("\U0001F4E6 Файл, hi")},
        {make("wallpaper", "Новый фон чата"), true, QStringLiteral("\U0001F5BC Новый фон чата")},
        {make("theme", "Тема «Лес»"), true, QStringLiteral("\U0001F3A8 Тема «Лес»")},
        {make("theme", ""), true, QStringLiteral("\U0001F3A8 Тема")},
        {make("call", "", Json{{"call", {{"video", false}, {"status", "ended"}, {"dur", 61}}}}), true,
         QStringLiteral("\U0001F4DE Исходящий звонок (1 мин 1 с)")},
        {make("call", "", Json{{"call", {{"video", true}, {"status", "ended"}, {"dur", 0}}}}), false,
         QStringLiteral("\U0001F3A5 Входящий видеозвонок")},
        {make("call", "", Json{{"call", Json::object()}}), false, QStringLiteral("\U0001F4DE Пропущенный звонок")},
        {make("call", ""), true, newer},
        {make("call", "old", Json{{"call", {{"status", 3}}}}), true, QStringLiteral("old")},
        {make("poll", "x"), true, QStringLiteral("x")},
        {make("poll", ""), true, newer},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.content.previewFor(c.mine), c.preview) << c.content.toBytes().toStdString();
    }
}

TEST(MessageContentPreview, CopyTextUnwrapsTextAndOtherwiseIsThePreview) {
    EXPECT_EQ(MessageContent::text(QStringLiteral("a ||b|| c")).copyText(), QStringLiteral("a b c"));
    EXPECT_EQ(MessageContent::text(QStringLiteral("a |||| c")).copyText(), QStringLiteral("a |||| c"));
    EXPECT_EQ(MessageContent(QStringLiteral("photo"), QStringLiteral("||x||")).copyText(),
              QStringLiteral("\U0001F5BC Фото, ▒▒▒"));
}

TEST(MessageContentRecords, CallAndP2pOnlyForTheirKind) {
    const Json call{{"call", {{"status", "busy"}}}};
    EXPECT_TRUE(MessageContent(QStringLiteral("call"), {}, std::nullopt, call).call());
    EXPECT_FALSE(MessageContent(QStringLiteral("text"), {}, std::nullopt, call).call());
    const Json p2p{{"p2p", {{"id", "t"}, {"size", 1}, {"dev", 1}}}};
    EXPECT_TRUE(MessageContent(QStringLiteral("p2p"), {}, std::nullopt, p2p).p2p());
    EXPECT_FALSE(MessageContent(QStringLiteral("file"), {}, std::nullopt, p2p).p2p());
    EXPECT_FALSE(MessageContent(QStringLiteral("p2p"), {}, std::nullopt, Json{{"p2p", "t"}}).p2p());
}

TEST(CallInfo, ReadingAndWriting) {
    const CallInfo missed = CallInfo::fromJson(Json::object());
    EXPECT_FALSE(missed.video);
    EXPECT_EQ(missed.status, QStringLiteral("missed"));
    EXPECT_EQ(missed.dur, 0);
    EXPECT_FALSE(missed.answered());
    // Only the boolean true makes a video call.
    EXPECT_FALSE(CallInfo::fromJson(Json{{"video", 1}}).video);
    EXPECT_FALSE(CallInfo::fromJson(Json{{"video", "true"}}).video);
    EXPECT_EQ(CallInfo::fromJson(Json{{"dur", 61.9}}).dur, 61);
    EXPECT_THROW((void)CallInfo::fromJson(Json{{"status", 1}}), FormatError);
    EXPECT_THROW((void)CallInfo::fromJson(Json{{"dur", "61"}}), FormatError);
    EXPECT_TRUE(CallInfo::fromJson(Json{{"status", "ended"}}).answered());

    EXPECT_EQ(jsonText(CallInfo{true, QStringLiteral("ended"), 5}.toJson()),
              QByteArray(R"({"video":true,"status":"ended","dur":5})"));
    EXPECT_EQ(jsonText(CallInfo{}.toJson()), QByteArray(R"({"video":false,"status":"missed"})"));
}

TEST(CallInfo, Titles) {
    struct Case {
        const char *status;
        bool video;
        bool mine;
        QString title;
    };
    const QList<Case> cases = {
        {"ended", false, true, QStringLiteral("Исходящий звонок")},
        {"ended", true, false, QStringLiteral("Входящий видеозвонок")},
        {"declined", true, true, QStringLiteral("Отклонённый видеозвонок")},
        {"declined", false, false, QStringLiteral("Отклонённый звонок")},
        {"busy", false, true, QStringLiteral("Занято")},
        {"busy", true, false, QStringLiteral("Пропущенный видеозвонок")},
        {"failed", true, false, QStringLiteral("Видеозвонок не состоялся")},
        {"failed", false, true, QStringLiteral("Звонок не состоялся")},
        {"missed", false, true, QStringLiteral("Отменённый звонок")},
        {"missed", false, false, QStringLiteral("Пропущенный звонок")},
        {"whatever", true, true, QStringLiteral("Отменённый видеозвонок")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ((CallInfo{c.video, QString::fromUtf8(c.status), 0}.title(c.mine)), c.title) << c.status;
    }
}

TEST(CallInfo, DurationText) {
    const QList<std::pair<qint64, QString>> cases = {
        {0, QStringLiteral("0 с")},        {59, QStringLiteral("59 с")},     {60, QStringLiteral("1 мин")},
        {61, QStringLiteral("1 мин 1 с")}, {3599, QStringLiteral("59 мин 59 с")}, {3600, QStringLiteral("1 ч")},
        {3661, QStringLiteral("1 ч 1 мин")}, {7259, QStringLiteral("2 ч")},
    };
    for (const auto &[seconds, text] : cases) {
        EXPECT_EQ(CallInfo::durationText(seconds), text) << seconds;
    }
}

TEST(P2pFileInfo, ReadingAndWriting) {
    const P2pFileInfo info = P2pFileInfo::fromJson(Json{{"id", "t1"}, {"size", 10.7}, {"dev", 3}});
    EXPECT_EQ(info.id, QStringLiteral("t1"));
    EXPECT_EQ(info.name, QStringLiteral("файл"));
    EXPECT_EQ(info.size, 10);
    EXPECT_EQ(info.mime, QStringLiteral("application/octet-stream"));
    EXPECT_EQ(info.dev, 3);
    EXPECT_EQ(jsonText(info.toJson()),
              QByteArray(R"({"id":"t1","name":"файл","size":10,"mime":"application/octet-stream","dev":3})"));
    const QList<Json> damaged = {
        Json{{"size", 1}, {"dev", 1}},
        Json{{"id", "t"}, {"dev", 1}},
        Json{{"id", "t"}, {"size", 1}},
        Json{{"id", 5}, {"size", 1}, {"dev", 1}},
        Json{{"id", "t"}, {"size", "1"}, {"dev", 1}},
        Json{{"id", "t"}, {"size", 1}, {"dev", 1}, {"name", 2}},
        Json::array(),
    };
    for (const Json &json : damaged) {
        EXPECT_THROW((void)P2pFileInfo::fromJson(json), FormatError) << json.dump();
    }
}

} // namespace
} // namespace tazu
