#include "app/data/chat_message.h"
#include "app/data/message_search.h"

#include "qstring_print.h"

#include <gtest/gtest.h>

namespace tazu {
namespace {

std::shared_ptr<ChatMessage> message(const char *kind, const char *text, Json extra = Json::object()) {
    return std::make_shared<ChatMessage>(1, QStringLiteral("c"), 0, 7, 2,
                                         MessageContent(QString::fromUtf8(kind), QString::fromUtf8(text),
                                                        std::nullopt, std::move(extra)));
}

Json fileNamed(const char *name) {
    MediaRef ref;
    ref.id = QStringLiteral("0123456789abcdef0123456789abcdef");
    ref.key = QByteArray(32, 'k');
    ref.size = 1;
    ref.name = QString::fromUtf8(name);
    return Json{{"media", ref.toJson()}};
}

TEST(MessageSearch, NormalizeAndWords) {
    EXPECT_EQ(MessageSearch::normalize(QStringLiteral("ЁЛКА ёжик Tree")), QStringLiteral("елка ежик tree"));
    EXPECT_EQ(MessageSearch(QStringLiteral("  Ёж \t  ФАЙЛ\u00A0x "), MessageFilter::all).words(),
              (QStringList{QStringLiteral("еж"), QStringLiteral("файл"), QStringLiteral("x")}));
    EXPECT_TRUE(MessageSearch(QStringLiteral("   "), MessageFilter::all).words().isEmpty());
}

TEST(MessageSearch, FilterLabels) {
    EXPECT_EQ(label(MessageFilter::all), QStringLiteral("Все"));
    EXPECT_EQ(label(MessageFilter::media), QStringLiteral("Фото и видео"));
    EXPECT_EQ(label(MessageFilter::files), QStringLiteral("Файлы"));
    EXPECT_EQ(label(MessageFilter::links), QStringLiteral("Ссылки"));
    EXPECT_EQ(label(MessageFilter::voice), QStringLiteral("Голосовые"));
}

TEST(MessageSearch, MatchesTable) {
    struct Case {
        std::shared_ptr<ChatMessage> message;
        const char *query;
        MessageFilter filter;
        bool expected;
    };
    const Json offer{{"p2p", {{"id", "t"}, {"name", "Отчёт.ISO"}, {"size", 1}, {"dev", 1}}}};
    const QList<Case> cases = {
        {message("text", "Ёлка в лесу"), "елка", MessageFilter::all, true},
        {message("text", "елка в лесу"), "ЁЛКА ЛЕС", MessageFilter::all, true},
        {message("text", "елка в лесу"), "елка поле", MessageFilter::all, false},
        {message("text", "a ||тайна|| b"), "тайна", MessageFilter::all, true},
        {message("text", "a ||тай||на b"), "тайна", MessageFilter::all, true},
        {message("text", "anything"), "   ", MessageFilter::all, true},
        {message("system", "Ира вошла"), "", MessageFilter::all, false},
        {message("wallpaper", "Новый фон чата"), "", MessageFilter::all, false},
        {message("poll", "x"), "", MessageFilter::all, true},
        {message("photo", "", fileNamed("море.jpg")), "МОРЕ", MessageFilter::media, true},
        {message("circle", ""), "", MessageFilter::media, true},
        {message("file", "", fileNamed("море.jpg")), "", MessageFilter::media, false},
        {message("file", "подпись", fileNamed("Счёт.pdf")), "счет", MessageFilter::files, true},
        {message("p2p", "", offer), "отчет.iso", MessageFilter::files, true},
        {message("voice", ""), "", MessageFilter::files, false},
        {message("voice", ""), "", MessageFilter::voice, true},
        {message("text", "see https://a.b"), "see", MessageFilter::links, true},
        {message("photo", "https://a.b", fileNamed("x.jpg")), "", MessageFilter::links, true},
        {message("text", "see a.b or https://"), "", MessageFilter::links, false},
        // A file name and the text meet only across the space between them.
        {message("file", "abc", fileNamed("def.txt")), "cd", MessageFilter::all, false},
        {message("file", "abc", fileNamed("def.txt")), "abc def", MessageFilter::all, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MessageSearch(QString::fromUtf8(c.query), c.filter).matches(*c.message), c.expected)
            << c.message->content->toBytes().toStdString() << " / " << c.query;
    }
}

TEST(MessageSearch, OnlyLiveServerMessagesWithContent) {
    const MessageSearch search(QString(), MessageFilter::all);
    auto m = message("text", "x");
    EXPECT_TRUE(search.matches(*m));
    m->vanishing = true;
    EXPECT_FALSE(search.matches(*m));
    m = message("text", "x");
    m->deleted = true;
    EXPECT_FALSE(search.matches(*m));
    m = message("text", "x");
    m->id = 0;
    EXPECT_FALSE(search.matches(*m));
    m = message("text", "x");
    m->content.reset();
    EXPECT_FALSE(search.matches(*m));
}

} // namespace
} // namespace tazu
