// What the page derives from the models' values: titles, status lines,
// the chat menu, the closed note and reply titles.

#include "app/data/fmt.h"
#include "app/ui/chat/page/chat_page_values.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <limits>

namespace tazu {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A direct chat between users 1 and 2. It has no title of its own, so the tests that need a name
// pass the peer separately, as user 2.
ChatDto direct() {
    ChatDto chat;
    chat.id = 5;
    chat.kind = QStringLiteral("direct");
    chat.memberIds = {1, 2};
    return chat;
}

// Three members by default, so the status cases can expect Fmt::members(3).
ChatDto group(QList<qint64> members = {1, 2, 3}) {
    ChatDto chat;
    chat.id = 6;
    chat.kind = QStringLiteral("group");
    chat.memberIds = std::move(members);
    chat.title = QStringLiteral("Клуб");
    return chat;
}

UserPublic user(qint64 id, const QString &name, bool online = false) {
    UserPublic u;
    u.id = id;
    u.displayName = name;
    u.online = online;
    return u;
}

// The typist is user 2, the same id the direct cases give their peer. The info carries no name, so
// the group cases supply one beside it.
TypingInfo typing(const QString &kind) {
    TypingInfo info;
    info.userId = 2;
    info.kind = kind;
    return info;
}

TEST(ChatPageValues, Titles) {
    // The saved flag decides before the kind is looked at: the same direct chat without it, and
    // without a peer, falls back to the generic word in the last check.
    EXPECT_EQ(chatTitle(direct(), true, std::nullopt), u"Избранное");
    EXPECT_EQ(chatTitle(group(), false, std::nullopt), u"Клуб");
    ChatDto untitled = group();
    untitled.title = QString();
    EXPECT_EQ(chatTitle(untitled, false, std::nullopt), u"Группа");
    EXPECT_EQ(chatTitle(direct(), false, user(2, QStringLiteral("Боб"))), u"Боб");
    EXPECT_EQ(chatTitle(direct(), false, std::nullopt), u"Чат");
}

TEST(ChatPageValues, StatusLines) {
    const ChatDto d = direct();
    const ChatDto g = group();
    // The input is filled by position: chat, saved flag, peer, typing, typist's name, online count
    // and whether presence is current. Most rows leave the last one out and rely on its default;
    // only the "presence not current" row passes false.
    struct Case {
        const char *name;
        StatusInput in;
        QString text;
        bool primary;
    };
    const QList<Case> cases = {
        {"saved", {d, true, std::nullopt, std::nullopt, std::nullopt, 0}, QStringLiteral("Заметки, ссылки и файлы"),
         false},
        {"group, nobody online", {g, false, std::nullopt, std::nullopt, std::nullopt, 0}, Fmt::members(3), false},
        {"group, two online", {g, false, std::nullopt, std::nullopt, std::nullopt, 2},
         Fmt::members(3) + QStringLiteral(", 2 в сети"), false},
        {"group typing with a name", {g, false, std::nullopt, typing("text"), QStringLiteral("Боб"), 0},
         QStringLiteral("Боб печатает…"), true},
        {"group voice without a name", {g, false, std::nullopt, typing("voice"), std::nullopt, 0},
         QStringLiteral("Кто-то записывает голосовое…"), true},
        {"direct circle", {d, false, user(2, "Боб"), typing("video"), std::nullopt, 0},
         QStringLiteral("записывает кружок…"), true},
        {"direct typing", {d, false, user(2, "Боб"), typing("text"), std::nullopt, 0}, QStringLiteral("печатает…"),
         true},
        {"direct online", {d, false, user(2, "Боб", true), std::nullopt, std::nullopt, 0},
         Fmt::presence(user(2, "Боб", true)), true},
        {"direct offline", {d, false, user(2, "Боб"), std::nullopt, std::nullopt, 0}, Fmt::presence(user(2, "Боб")),
         false},
        {"direct, presence not current", {d, false, user(2, "Боб"), std::nullopt, std::nullopt, 0, false},
         QStringLiteral("соединение…"), false},
        {"no peer", {d, false, std::nullopt, std::nullopt, std::nullopt, 0}, QString(), false},
    };
    for (const Case &c : cases) {
        const StatusLine line = statusLine(c.in);
        EXPECT_EQ(line.text, c.text) << c.name;
        EXPECT_EQ(line.primary, c.primary) << c.name;
    }
}

TEST(ChatPageValues, ChatMenuEntries) {
    using Kind = ChatMenuEntry::Kind;
    const qint64 now = 1'700'000'000'000;
    const QList<ChatMenuEntry> plain = chatMenuEntries(direct(), false, false, now);
    QStringList labels;
    for (const ChatMenuEntry &e : plain) {
        labels.append(e.label);
    }
    // The divider counts as an entry with an empty label, which is why it stands at index 4 and
    // the background at 5.
    EXPECT_EQ(labels, (QStringList{"Без звука на час", "Без звука на 8 часов", "Без звука на 2 дня",
                                   "Без звука навсегда", "", "Фон чата"}));
    // Durations are compared in milliseconds: 3600 s is one hour, 28800 s is 8 hours and 172800 s
    // is 2 days.
    EXPECT_EQ(plain[0].duration, milliseconds(seconds(3600)));
    EXPECT_EQ(plain[1].duration, milliseconds(seconds(28800)));
    EXPECT_EQ(plain[2].duration, milliseconds(seconds(172800)));
    EXPECT_EQ(plain[3].duration, std::nullopt) << "for ever passes no duration";
    EXPECT_EQ(plain[4].kind, Kind::divider);

    ChatDto muted = direct();
    // One millisecond ahead of now is already muted. A single unmute entry then replaces the four
    // mute ones, leaving three entries of the six.
    muted.mutedUntil = now + 1;
    const QList<ChatMenuEntry> m = chatMenuEntries(muted, false, false, now);
    ASSERT_EQ(m.size(), 3);
    EXPECT_EQ(m[0].label, u"Включить уведомления");
    // Zero means unmute, while an absent duration means mute for ever, so the two must not be
    // merged.
    EXPECT_EQ(m[0].duration, milliseconds(0));

    const QList<ChatMenuEntry> saved = chatMenuEntries(direct(), true, false, now);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].kind, Kind::background);

    const QList<ChatMenuEntry> narrow = chatMenuEntries(direct(), false, true, now);
    EXPECT_EQ(narrow[0].kind, Kind::videoCall);
    EXPECT_EQ(narrow[0].label, u"Видеозвонок");
}

TEST(ChatPageValues, ClosedNotes) {
    // The dates below are built in local time, so their millisecond values depend on the zone.
    ASSERT_EQ(qgetenv("TZ"), "Europe/Moscow") << "the runner fixes the zone";
    const QDateTime today = QDateTime(QDate(2026, 3, 10), QTime(10, 0));
    const qint64 now = today.toMSecsSinceEpoch();
    ChatDto chat = group();
    chat.policy.writers = QStringLiteral("admins");
    EXPECT_EQ(closedNote(chat, now), u"Писать здесь могут только админы");

    // From this value on the silence counts as endless. The note names no time, and silence takes
    // precedence over the writers policy, which is still "admins" here.
    chat.silencedUntil = 253'402'300'799'000;
    EXPECT_EQ(closedNote(chat, now), u"Вас заглушили в этой группе");
    EXPECT_EQ(closedNoteChangesIn(chat, now), std::nullopt) << "no timer for ever";

    // From 10:00 to 15:30 is 19,800,000 ms, less than a day, so the exact remainder comes back.
    chat.silencedUntil = QDateTime(QDate(2026, 3, 10), QTime(15, 30)).toMSecsSinceEpoch();
    EXPECT_EQ(closedNote(chat, now), u"Вас заглушили до 15:30");
    EXPECT_EQ(closedNoteChangesIn(chat, now), milliseconds(chat.silencedUntil - now));

    // The end is 3 days, 23 hours and 5 minutes away, or 342,300,000 ms, so the wait is capped at
    // one day. The note adds the day because the end is not today.
    chat.silencedUntil = QDateTime(QDate(2026, 3, 14), QTime(9, 5)).toMSecsSinceEpoch();
    EXPECT_EQ(closedNote(chat, now),
              QStringLiteral("Вас заглушили до ") + Fmt::dayHeader(chat.silencedUntil) + QStringLiteral(", 09:05"));
    EXPECT_EQ(closedNoteChangesIn(chat, now), milliseconds(86'400'000)) << "re-armed a day at a time";
}

TEST(ChatPageValues, ClosedNoteAtTheLimitsNeitherThrowsNorOverflows) {
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    ChatDto chat = group();
    chat.silencedUntil = kMax;
    // Subtracting kMin from kMax does not fit in qint64, so the endless case has to be settled
    // without computing the remainder.
    EXPECT_EQ(closedNote(chat, kMin), u"Вас заглушили в этой группе");
    EXPECT_EQ(closedNoteChangesIn(chat, kMin), std::nullopt);
    // One millisecond below the endless value is still a dated silence. Its distance from kMin
    // overflows too, and must come out as the one-day cap rather than a wrapped negative number.
    chat.silencedUntil = 253'402'300'798'999;
    EXPECT_NO_THROW((void)closedNote(chat, kMin));
    EXPECT_EQ(closedNoteChangesIn(chat, kMin), milliseconds(86'400'000));
    // A silence that ended before now needs no timer.
    chat.silencedUntil = kMin;
    EXPECT_EQ(closedNoteChangesIn(chat, 0), std::nullopt);
}

TEST(ChatPageValues, ReplyTitles) {
    EXPECT_EQ(replyTitle(true, false, user(2, "Боб")), u"Ответ себе");
    // One's own message wins over both the group flag and a missing peer.
    EXPECT_EQ(replyTitle(true, true, std::nullopt), u"Ответ себе");
    EXPECT_EQ(replyTitle(false, false, user(2, "Боб")), u"Ответ Боб");
    // The prefix keeps its trailing space when there is no name to follow it.
    EXPECT_EQ(replyTitle(false, true, std::nullopt), u"Ответ ") << "no name in a group";
}

} // namespace
} // namespace tazu
