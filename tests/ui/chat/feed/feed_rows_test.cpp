/*
 * Checks how a list of messages turns into the rows that a feed shows. Small builders make
 * messages, users and a group, and inputOf() packs them into an input whose user may write. A test
 * then changes the few fields it is about and reads the rows from deriveRows(). Rows depend on
 * their neighbours, so the order, senders and times of the messages matter as much as their
 * content. A few tests cover the helpers around the rows: the entrance rule, known users, spoken
 * text and bubble width.
 */
#include "app/data/fmt.h"
#include "app/ui/chat/feed/feed_rows.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

constexpr qint64 kMe = 1;
constexpr qint64 kMinute = 60 * 1000;
const QString kAlbum = QStringLiteral("5b0c8f5e-3f0e-4c47-9d55-7d7f6a0e2a11");

// Local time, counted from 10:00 on a day of March: at(5, 12) is the 5th at 10:12. Tests stay
// within one day unless they change the first argument.
qint64 at(int day, int minute) {
    return QDateTime(QDate(2026, 3, day), QTime(10, 0)).toMSecsSinceEpoch() + minute * kMinute;
}

// An id of 0 makes a message that has not been sent yet. The client id is built from the id and
// becomes the key of the row, as in "c1".
FeedInput::Message text(qint64 id, qint64 sender, qint64 time, const QString &body = QStringLiteral("привет"),
                        std::optional<qint64> reply = std::nullopt) {
    return std::make_shared<ChatMessage>(7, QStringLiteral("c%1").arg(id), time, id, sender,
                                         MessageContent::text(body, reply));
}

FeedInput::Message ofKind(qint64 id, qint64 sender, qint64 time, const char *kind,
                          MsgStatus status = MsgStatus::sent) {
    auto m = std::make_shared<ChatMessage>(7, QStringLiteral("c%1").arg(id), time, id, sender,
                                           MessageContent(QString::fromLatin1(kind), QStringLiteral("служебное")));
    m->status = status;
    return m;
}

// The sender is fixed as 2, so a test that needs the user's own photos has to overwrite senderId.
// Photos join one album through the "album" string, which is the same for all unless given.
FeedInput::Message photo(qint64 id, qint64 time, const QString &album = kAlbum) {
    MediaRef ref;
    ref.id = QStringLiteral("0123456789abcdef0123456789abcdef");
    ref.key = QByteArray(32, 'k');
    ref.size = 1;
    Json extra{{"media", ref.toJson()}, {"album", album.toStdString()}};
    return std::make_shared<ChatMessage>(7, QStringLiteral("c%1").arg(id), time, id, 2,
                                         MessageContent(QStringLiteral("photo"), QString(), std::nullopt, extra));
}

UserPublic user(qint64 id, const QString &username, const QString &name) {
    UserPublic u;
    u.id = id;
    u.username = username;
    u.displayName = name;
    return u;
}

ChatDto groupChat() {
    ChatDto chat;
    chat.id = 7;
    chat.kind = QStringLiteral("group");
    chat.myRole = QStringLiteral("member");
    return chat;
}

// Both permissions are on and no user lookup is set, so a test sees refusals and known names only
// where it asks for them.
FeedInput inputOf(QList<FeedInput::Message> messages, std::optional<ChatDto> chat = groupChat()) {
    FeedInput input;
    input.messages = std::move(messages);
    input.chat = std::move(chat);
    input.myId = kMe;
    input.canSend = true;
    input.canPost = true;
    return input;
}

// "R" run start, "T" tail, "D" first of day, "-" none of them, per row.
QStringList flags(const QList<FeedRow> &rows) {
    QStringList out;
    for (const FeedRow &row : rows) {
        QString f;
        f += row.runStart ? u'R' : u'-';
        f += row.tail ? u'T' : u'-';
        f += row.firstOfDay ? u'D' : u'-';
        out.append(f);
    }
    return out;
}

TEST(FeedRows, RunsBreakOnSenderDayServiceRowsAndInLinesOnAPause) {
    const QList<FeedInput::Message> messages{
        text(1, 2, at(5, 0)),   text(2, 2, at(5, 1)),     text(3, 3, at(5, 2)),  ofKind(4, 3, at(5, 3), "system"),
        text(5, 3, at(5, 4)),   text(6, 3, at(5, 12)),    text(7, 3, at(6, 0)),
    };
    FeedInput input = inputOf(messages);
    // Messages 1 and 2 share a sender and form a run; 3 stands alone because the service row 4
    // ends its run. 5 starts anew after that row, and the eight minutes up to 6 do not matter in
    // bubbles. 7 has the same sender but falls on the next day.
    EXPECT_EQ(flags(deriveRows(input)), QStringList({"R-D", "-T-", "RT-", "RT-", "R--", "-T-", "RTD"}));
    input.style.layout = ChatLayout::lines;
    // In lines the eight minutes between 5 and 6 split them into two runs, while the one minute
    // between 1 and 2 does not.
    EXPECT_EQ(flags(deriveRows(input)), QStringList({"R-D", "-T-", "RT-", "RT-", "RT-", "RT-", "RTD"}));
    const QList<FeedRow> rows = deriveRows(input);
    EXPECT_EQ(rows[3].kind, FeedRow::Kind::service);
    EXPECT_EQ(rows[3].serviceText, "служебное");
    EXPECT_TRUE(rows[0].dayHeader);
    EXPECT_FALSE(rows[1].dayHeader);
    EXPECT_EQ(*rows[6].dayHeader, Fmt::dayHeader(at(6, 0)));
}

// Eleven photos one second apart fill a row of ten and leave one over. Photo 12 carries the same
// album id and would fit beside the eleventh, but comes about 40 minutes later and so gets its own
// row. The key of a row is that of its first message.
TEST(FeedRows, AnAlbumIsOneRowOfAtMostTenAndAPauseStartsAnother) {
    QList<FeedInput::Message> messages;
    for (int i = 1; i <= 11; ++i) {
        messages.append(photo(i, at(5, 0) + i * 1000));
    }
    messages.append(photo(12, at(5, 40)));
    const QList<FeedRow> rows = deriveRows(inputOf(messages));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].group.size(), 10);
    EXPECT_EQ(rows[1].group.size(), 1);
    EXPECT_EQ(rows[1].head->id, 11);
    EXPECT_EQ(rows[2].head->id, 12);
    EXPECT_EQ(rows[0].key, "c1");
}

TEST(FeedRows, ReadOnlyWhenEveryItemWasSentAndSeen) {
    QList<FeedInput::Message> messages{photo(1, at(5, 0)), photo(2, at(5, 0) + 1), text(3, kMe, at(5, 1))};
    for (auto &m : messages) {
        m->senderId = kMe;
    }
    ChatDto chat = groupChat();
    // The peer has read up to id 2: the album of 1 and 2 is read, message 3 is not.
    chat.peerLastReadId = 2;
    auto rows = deriveRows(inputOf(messages, chat));
    EXPECT_TRUE(rows[0].read);
    EXPECT_FALSE(rows[1].read);
    // An album item still being sent keeps the album unread.
    messages[1]->id = 0;
    // An id of 0 is below the last read id, so comparing ids alone would call this item read;
    // unsent items have to be ruled out separately. The messages are shared pointers, so the list
    // carries the change into the new input.
    rows = deriveRows(inputOf(messages, chat));
    EXPECT_FALSE(rows[0].read);
}

// The author's name comes from the user's own id, the peer of a direct chat or the lookup of
// cached users. When none of them knows the sender, the reply still has its message and only the
// name is empty.
TEST(FeedRows, RepliesFindTheirMessageAndItsAuthor) {
    const UserPublic peer = user(2, "anna", "Анна");
    const UserPublic other = user(3, "boris", "Борис");
    ChatDto direct;
    direct.id = 7;
    direct.kind = QStringLiteral("direct");
    direct.peer = peer;
    struct Case {
        const char *name;
        qint64 repliedSender;
        std::optional<ChatDto> chat;
        bool cached;
        std::optional<QString> author;
    };
    const Case cases[] = {
        {"mine", kMe, groupChat(), true, QStringLiteral("Вы")},
        {"peer", 2, direct, false, QStringLiteral("Анна")},
        {"cached", 3, groupChat(), true, QStringLiteral("Борис")},
        {"unknown", 3, groupChat(), false, std::nullopt},
    };
    for (const Case &c : cases) {
        FeedInput input = inputOf({text(1, c.repliedSender, at(5, 0)), text(2, 2, at(5, 1), "ответ", 1),
                                   text(3, 2, at(5, 2), "мимо", 99)},
                                  c.chat);
        if (c.cached) {
            input.cached = [&](qint64 id) -> std::optional<UserPublic> { return id == 3 ? std::optional(other) : std::nullopt; };
        }
        const QList<FeedRow> rows = deriveRows(input);
        ASSERT_TRUE(rows[1].replyTo) << c.name;
        EXPECT_EQ(rows[1].replyTo->id, 1) << c.name;
        EXPECT_EQ(rows[1].replyAuthor, c.author) << c.name;
        // A reply to a message not loaded has neither.
        EXPECT_FALSE(rows[2].replyTo) << c.name;
        EXPECT_FALSE(rows[2].replyAuthor) << c.name;
    }
}

TEST(FeedRows, ReactionDetailsNameMeOthersAndStrangers) {
    FeedInput input = inputOf({});
    input.cached = [](qint64 id) -> std::optional<UserPublic> {
        return id == 3 ? std::optional(user(3, "boris", "Борис")) : std::nullopt;
    };
    EXPECT_EQ(nameOfUser(kMe, input), "Вы");
    EXPECT_EQ(nameOfUser(3, input), "Борис");
    EXPECT_EQ(nameOfUser(4, input), "…");
}

// The second message continues the run of the first and so has no label, and the user's own has
// none either. Sender 4 is not in the lookup and gets the ellipsis in place of a name.
TEST(FeedRows, AuthorLabelsInGroupsOnlyForOthersAtARunStart) {
    const UserPublic other = user(3, "boris", "Борис");
    FeedInput input = inputOf({text(1, 3, at(5, 0)), text(2, 3, at(5, 1)), text(3, 4, at(5, 2)), text(4, kMe, at(5, 3))});
    input.cached = [&](qint64 id) -> std::optional<UserPublic> { return id == 3 ? std::optional(other) : std::nullopt; };
    const QList<FeedRow> rows = deriveRows(input);
    EXPECT_EQ(rows[0].authorName, "Борис");
    EXPECT_FALSE(rows[1].authorName);
    EXPECT_EQ(rows[2].authorName, "…");
    EXPECT_FALSE(rows[3].authorName);
}

// For the user's own wallpaper the status picks both the text and the tap: only a failed one can
// be retried, and one on its way does nothing. For another sender the text turns on whether the
// name is known.
TEST(FeedRows, TheWallpaperChipSaysWhatBecameOfIt) {
    const UserPublic other = user(3, "boris", "Борис");
    struct Case {
        qint64 sender;
        MsgStatus status;
        bool cached;
        QString text;
        FeedRow::Tap tap;
    };
    const Case cases[] = {
        {kMe, MsgStatus::failed, false, "Фон собеседнику не ушёл — нажмите, чтобы повторить", FeedRow::Tap::retry},
        {kMe, MsgStatus::sending, false, "Отправляю фон собеседнику…", FeedRow::Tap::none},
        {kMe, MsgStatus::sent, false, "Вы поставили новый фон чата", FeedRow::Tap::openWallpaper},
        {3, MsgStatus::sent, true, "Борис поставил(а) новый фон чата", FeedRow::Tap::openWallpaper},
        {3, MsgStatus::sent, false, "Собеседник поставил(а) новый фон чата", FeedRow::Tap::openWallpaper},
    };
    for (const Case &c : cases) {
        FeedInput input = inputOf({ofKind(1, c.sender, at(5, 0), "wallpaper", c.status)});
        if (c.cached) {
            input.cached = [&](qint64) { return std::optional(other); };
        }
        const FeedRow row = deriveRows(input).first();
        EXPECT_EQ(row.kind, FeedRow::Kind::wallpaper);
        EXPECT_EQ(row.serviceText, c.text);
        EXPECT_EQ(row.tap, c.tap) << c.text.toStdString();
    }
}

// isNew() is a question that changes state: a yes is remembered under the row's key, so the same
// row gets a no the next time. The baseline counts as old, so 50 does not enter and 51 does. An
// unsent message has id 0, below any baseline, and still enters.
TEST(FeedRows, OnlyMessagesAfterTheFirstLoadEnterAndOnlyOnce) {
    EntranceRule rule;
    const auto old = text(40, 2, at(5, 0));
    EXPECT_FALSE(rule.isNew(*old, "c40")); // before the thread loaded
    rule.setBaseline(50);
    rule.setBaseline(80); // fixed once
    EXPECT_EQ(rule.baselineId(), 50);
    EXPECT_FALSE(rule.isNew(*old, "c40"));     // paged in: older
    EXPECT_FALSE(rule.isNew(*text(50, 2, 0), "c50"));
    const auto sent = text(51, 2, at(5, 1));
    EXPECT_TRUE(rule.isNew(*sent, "c51"));
    EXPECT_FALSE(rule.isNew(*sent, "c51"));
    const auto unsent = text(0, kMe, at(5, 2));
    EXPECT_TRUE(rule.isNew(*unsent, "local-1"));
    EXPECT_FALSE(rule.isNew(*unsent, "local-1"));
    // Only rows that got a yes are kept, here "c51" and "local-1".
    EXPECT_EQ(rule.animatedRows().size(), 2);
}

// Names are compared without regard to case, so "Annushka" from the chat and "annushka" from the
// lookup fall under one key. The name with spaces is dropped, and so is "zeroman", whose name is
// well formed but whose user id is 0.
TEST(FeedRows, KnownUsersKeepTheLastOfOneNameAndSkipBadNames) {
    ChatDto direct;
    direct.id = 8;
    direct.kind = QStringLiteral("direct");
    direct.peer = user(2, "Annushka", "Анна в списке");
    ChatDto group = groupChat();
    GroupMemberDto member;
    member.user = user(3, "boris", "Борис");
    GroupMemberDto bad;
    bad.user = user(4, "no spaces allowed", "Плохой");
    KnownUsersInput input;
    input.me = user(kMe, "me_here", "Я");
    input.chats = {direct, group};
    input.cached = [](qint64 id) -> std::optional<UserPublic> {
        if (id == 2) {
            return user(2, "annushka", "Анна из кэша");
        }
        if (id == 5) {
            return user(5, "verochka", "Вера");
        }
        if (id == 6) {
            return user(0, "zeroman", "Никто");
        }
        return std::nullopt;
    };
    input.members = [&](qint64 id) -> std::optional<QList<GroupMemberDto>> {
        // Only the group has a member list; for the direct chat the answer is empty, which must
        // not stop the rest from being collected.
        return id == 7 ? std::optional(QList<GroupMemberDto>{member, bad}) : std::nullopt;
    };
    input.bans = [](qint64) { return QList<UserPublic>{user(9, "banned", "Изгнанный")}; };
    input.messages = {text(1, 5, at(5, 0)), text(2, 6, at(5, 1))};
    const QHash<QString, UserPublic> known = knownUsers(input);
    EXPECT_EQ(QSet<QString>(known.keyBegin(), known.keyEnd()),
              QSet<QString>({"me_here", "annushka", "boris", "banned", "verochka"}));
    // The cached copy came after the chat's record.
    EXPECT_EQ(known["annushka"].displayName, "Анна из кэша");
}

TEST(FeedRows, NoReplyWhereTheUserMayNotPost) {
    ChatDto silenced = groupChat();
    // canPost() has to find the end of the silence still ahead, so it is set an hour from the real
    // clock and not from the fixed dates above.
    silenced.silencedUntil = QDateTime::currentMSecsSinceEpoch() + 3600 * 1000;
    ChatDto adminsOnly = groupChat();
    adminsOnly.policy.writers = QStringLiteral("admins");
    ChatDto open = groupChat();
    for (const auto &[chat, expected] : {std::pair{silenced, false}, {adminsOnly, false}, {open, true}}) {
        FeedInput input = inputOf({text(1, 2, at(5, 0)), text(0, kMe, at(5, 1))}, chat);
        input.canPost = chat.canPost();
        const QList<FeedRow> rows = deriveRows(input);
        EXPECT_EQ(rows[0].canReply, expected);
        EXPECT_FALSE(rows[1].canReply); // not sent yet
    }
    // Without `canSend` nothing replies either.
    FeedInput input = inputOf({text(1, 2, at(5, 0))});
    // canPost is still true here, so the refusal comes from canSend alone.
    input.canSend = false;
    EXPECT_FALSE(deriveRows(input)[0].canReply);
}

// The hidden "42" must not be in the spoken text; the phrase stands exactly where the spoiler was,
// between the words around it.
TEST(FeedRows, ARowReadsAloudWithItsSpoilerNamed) {
    const FeedRow row = deriveRows(inputOf({text(1, 2, at(5, 0), "ответ: ||42|| конец")})).first();
    EXPECT_EQ(rowText(row), "ответ: Скрытый текст, нажмите, чтобы открыть конец");
}

// The first and last times are the limits of the 64-bit type, far beyond any calendar date, and -1
// is just before 1970. Each still opens a day of its own with a header that is not empty.
TEST(FeedRows, TimesFarOffStillGiveARowAndADay) {
    const QList<FeedRow> rows = deriveRows(inputOf(
        {text(1, 2, std::numeric_limits<qint64>::min()), text(2, 2, -1), text(3, 2, std::numeric_limits<qint64>::max())}));
    ASSERT_EQ(rows.size(), 3);
    for (const FeedRow &row : rows) {
        ASSERT_TRUE(row.dayHeader);
        EXPECT_FALSE(row.dayHeader->isEmpty());
    }
}

// Only the 500 px feeds fall between the limits, with 390 and 432. The narrow ones stop at the
// floor, 200 or 160, even where that is wider than the feed, and the wide ones at the ceiling, 560
// or 900.
TEST(FeedRows, BubbleWidthFollowsTheLayout) {
    EXPECT_EQ(maxBubbleWidth(100, ChatLayout::bubbles), 200);
    EXPECT_DOUBLE_EQ(maxBubbleWidth(500, ChatLayout::bubbles), 390);
    EXPECT_EQ(maxBubbleWidth(1000, ChatLayout::bubbles), 560);
    EXPECT_EQ(maxBubbleWidth(100, ChatLayout::lines), 160);
    EXPECT_EQ(maxBubbleWidth(500, ChatLayout::lines), 432);
    EXPECT_EQ(maxBubbleWidth(2000, ChatLayout::lines), 900);
}

} // namespace
} // namespace tazu::test
