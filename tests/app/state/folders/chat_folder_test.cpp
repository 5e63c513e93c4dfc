// Chat folders as values: their stored form, which chats they show, equality.

#include "app/state/chat_folder.h"

#include "protocol/chat_dto.h"
#include "util/error.h"

#include <QSet>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

ChatDto chat(qint64 id, const char *kind, qint64 unread) {
    ChatDto c;
    c.id = id;
    c.kind = QString::fromUtf8(kind);
    c.unread = unread;
    return c;
}

// Empty chats and false flags are left out of the stored form. Comparing the dumped text also
// fixes the order of the keys.
TEST(ChatFolderJson, OnlySetFieldsAreWrittenAndReadBack) {
    EXPECT_EQ(ChatFolder(QStringLiteral("a1"), QStringLiteral("Работа")).toJson().dump(),
              R"({"id":"a1","name":"Работа"})");
    const ChatFolder full(QStringLiteral("b2"), QStringLiteral("Все"), {5, 3}, true, true, true);
    EXPECT_EQ(full.toJson().dump(),
              R"({"id":"b2","name":"Все","chats":[5,3],"private":true,"groups":true,"unread":true})");
    EXPECT_EQ(ChatFolder::fromJson(full.toJson()), full);
    // Folder equality ignores the order of chats, so the check above would pass for a shuffled
    // list. Comparing the lists directly covers the order.
    EXPECT_EQ(ChatFolder::fromJson(full.toJson()).chats(), (QList<qint64>{5, 3})) << "the order is kept";
}

TEST(ChatFolderJson, ReadingIsLenientWhereItMayBe) {
    // Of the chats, 4 is kept, "7" and null are not numbers, the second 4 is a repeat and 1e30
    // does not fit a 64-bit integer. 4.9 adds no 5, so it is not rounded up. That leaves 4 and -2.
    // A flag counts only when it is the JSON value true, so "true" and 1 read as false.
    const ChatFolder read = ChatFolder::fromJson(Json::parse(
        R"({"name":"  Друзья ","chats":[4, "7", 4.9, null, 4, 1e30, -2],"private":"true","groups":1,"unread":true})"));
    EXPECT_EQ(read.id(), QString());
    EXPECT_EQ(read.name(), QStringLiteral("Друзья"));
    EXPECT_EQ(read.chats(), (QList<qint64>{4, -2})) << "numbers as integers, each once, the rest skipped";
    EXPECT_FALSE(read.allPrivate());
    EXPECT_FALSE(read.allGroups());
    EXPECT_TRUE(read.unreadOnly());
    EXPECT_EQ(ChatFolder::fromJson(Json::object()), ChatFolder(QString(), QString()));
}

// A missing id or name reads as empty, but one of the wrong type throws. Likewise an odd element
// inside chats is skipped, while chats that is not an array fails the whole folder.
TEST(ChatFolderJson, MistypedIdNameOrChatsFail) {
    const char *bad[] = {
        R"({"id":5,"name":"x"})",
        R"({"id":"a","name":["x"]})",
        R"({"id":"a","name":"x","chats":{"1":2}})",
        R"({"id":"a","name":"x","chats":"1,2"})",
    };
    for (const char *text : bad) {
        EXPECT_THROW((void)ChatFolder::fromJson(Json::parse(text)), FormatError) << text;
    }
}

TEST(ChatFolder, WhichChatsItShows) {
    struct Case {
        ChatFolder folder;
        ChatDto chat;
        bool shown;
    };
    const QString id = QStringLiteral("f");
    const QString name = QStringLiteral("Папка");
    // The constructor takes id, name, chats, all private, all groups, unread only. A chat shows if
    // it is listed or its kind is switched on, and unread only then narrows that result even for
    // listed chats: chat 9 is hidden with 0 unread and shown with 5. The kind "saved" counts as
    // private, and a folder with nothing set shows nothing.
    const Case cases[] = {
        {ChatFolder(id, name, {7}), chat(7, "group", 0), true},
        {ChatFolder(id, name, {7}), chat(8, "direct", 3), false},
        {ChatFolder(id, name, {}, true), chat(8, "direct", 0), true},
        {ChatFolder(id, name, {}, true), chat(8, "saved", 0), true},
        {ChatFolder(id, name, {}, true), chat(8, "group", 2), false},
        {ChatFolder(id, name, {}, false, true), chat(8, "group", 0), true},
        {ChatFolder(id, name, {}, false, true), chat(8, "direct", 0), false},
        {ChatFolder(id, name, {}, true, false, true), chat(8, "direct", 1), true},
        {ChatFolder(id, name, {}, true, false, true), chat(8, "direct", 0), false},
        {ChatFolder(id, name, {9}, true, false, true), chat(9, "group", 0), false},
        {ChatFolder(id, name, {9}, true, false, true), chat(9, "group", 5), true},
        {ChatFolder(id, name), chat(1, "direct", 4), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.folder.has(c.chat), c.shown) << c.folder.toJson().dump() << " " << c.chat.kind.toStdString()
                                                 << " " << c.chat.unread;
    }
}

// Equal folders must hash alike or a QSet would keep both. The inequalities then change one field
// at a time, so a field left out of the comparison fails its own line.
TEST(ChatFolder, EqualAndHashIgnoreTheOrderOfChats) {
    const ChatFolder a(QStringLiteral("f"), QStringLiteral("Папка"), {1, 2, 3});
    const ChatFolder b(QStringLiteral("f"), QStringLiteral("Папка"), {3, 1, 2});
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_EQ(QSet<ChatFolder>({a, b}).size(), 1);
    EXPECT_NE(a, a.copyWith(std::nullopt, QList<qint64>{1, 2}));
    EXPECT_NE(a, a.copyWith(QStringLiteral("Другая")));
    EXPECT_NE(a, a.copyWith(std::nullopt, std::nullopt, true));
    EXPECT_NE(a, a.copyWith(std::nullopt, std::nullopt, std::nullopt, true));
    EXPECT_NE(a, a.copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt, true));
    EXPECT_NE(a, ChatFolder(QStringLiteral("g"), QStringLiteral("Папка"), {1, 2, 3}));
}

// An argument of nullopt keeps the old value. Here the fourth one turns groups on, while private
// stays true from the original.
TEST(ChatFolder, CopyKeepsTheIdAndReplacesOnlyWhatIsGiven) {
    const ChatFolder a(QStringLiteral("f"), QStringLiteral("Папка"), {1}, true);
    const ChatFolder b = a.copyWith(QStringLiteral("Новая"), std::nullopt, std::nullopt, true);
    EXPECT_EQ(b.id(), QStringLiteral("f"));
    EXPECT_EQ(b.name(), QStringLiteral("Новая"));
    EXPECT_EQ(b.chats(), (QList<qint64>{1}));
    EXPECT_TRUE(b.allPrivate());
    EXPECT_TRUE(b.allGroups());
    EXPECT_FALSE(b.unreadOnly());
}

} // namespace
} // namespace tazu::test
