// Dates, times, presence and counts in Russian, against a fixed clock in
// Moscow time (the test environment sets TZ=Europe/Moscow).

#include "app/data/fmt.h"
#include "app/look/chat_style.h"
#include "protocol/user_public.h"

#include "qstring_print.h"

#include <QDateTime>
#include <QList>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <limits>

namespace tazu {
namespace {

// Every time in these tests is in milliseconds. A day is a flat 24 hours, which matches the
// calendar here because Moscow keeps one offset all year.
constexpr qint64 kMinute = 60'000;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;

// Moscow local time as milliseconds.
qint64 at(int year, int month, int day, int hour, int minute, int second = 0) {
    // The zone is named outright, so the expected instants do not hang on the TZ of the process.
    // The texts compared with them still do, wherever the formatter works in local time.
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone("Europe/Moscow"))
        .toMSecsSinceEpoch();
}

// Thursday 5 March 2026, 14:30 in Moscow.
const qint64 kNow = at(2026, 3, 5, 14, 30);

// The clock belongs to Fmt, not to a test object, so it is replaced before each test and taken
// back after it. Without the TearDown step a later test in the same process would still see the
// fixed moment.
class FmtTest : public ::testing::Test {
protected:
    void SetUp() override {
        Fmt::setClock([] { return kNow; });
    }
    void TearDown() override { Fmt::setClock({}); }
};

// With no time given the user has never been seen as far as the client knows. That differs from a
// time of 0, which would be a real moment in 1970.
UserPublic seenAt(std::optional<qint64> ms, bool online = false) {
    UserPublic user;
    user.id = 5;
    user.lastSeenAt = ms;
    user.online = online;
    return user;
}

TEST_F(FmtTest, MembersFollowTheRussianPluralRule) {
    const QList<std::pair<qint64, QString>> cases = {
        {0, QStringLiteral("0 участников")},    {1, QStringLiteral("1 участник")},
        {2, QStringLiteral("2 участника")},     {4, QStringLiteral("4 участника")},
        {5, QStringLiteral("5 участников")},    {11, QStringLiteral("11 участников")},
        {12, QStringLiteral("12 участников")},  {14, QStringLiteral("14 участников")},
        {21, QStringLiteral("21 участник")},    {22, QStringLiteral("22 участника")},
        {101, QStringLiteral("101 участник")},  {111, QStringLiteral("111 участников")},
        {112, QStringLiteral("112 участников")},
        // Remainders of a negative count are taken non-negative: −1 leaves 9.
        {-1, QStringLiteral("-1 участников")},  {-9, QStringLiteral("-9 участник")},
    };
    for (const auto &[n, text] : cases) {
        EXPECT_EQ(Fmt::members(n), text) << n;
    }
    // Every ending of 0..111 lands in exactly the form its last digits ask for.
    for (qint64 n = 0; n <= 111; ++n) {
        const QString word = Fmt::members(n).section(u' ', 1);
        // The teens are found from the last two digits: 111 % 100 is 11, so it takes the plural
        // form although it ends in 1, while 101 % 100 is 1 and takes the singular.
        const bool teen = n % 100 >= 11 && n % 100 <= 14;
        const QString expected = !teen && n % 10 == 1                   ? QStringLiteral("участник")
                                 : !teen && n % 10 >= 2 && n % 10 <= 4 ? QStringLiteral("участника")
                                                                        : QStringLiteral("участников");
        EXPECT_EQ(word, expected) << n;
    }
}

// Being online wins even when no last time is known. Otherwise the text depends on the age: 59'999
// ms is still "just now", 60'000 ms is one minute, and at 60 minutes the wording turns to a clock
// time. A time ahead of the clock, as when two machines disagree, counts as just now.
TEST_F(FmtTest, Presence) {
    const QList<std::pair<UserPublic, QString>> cases = {
        {seenAt(std::nullopt, true), QStringLiteral("в сети")},
        {seenAt(std::nullopt), QStringLiteral("был(а) давно")},
        {seenAt(kNow + 5 * kMinute), QStringLiteral("был(а) только что")},
        {seenAt(kNow - 59'999), QStringLiteral("был(а) только что")},
        {seenAt(kNow - kMinute), QStringLiteral("был(а) 1 минуту назад")},
        {seenAt(kNow - 5 * kMinute), QStringLiteral("был(а) 5 минут назад")},
        {seenAt(kNow - 59 * kMinute), QStringLiteral("был(а) 59 минут назад")},
        {seenAt(kNow - 60 * kMinute), QStringLiteral("был(а) в 13:30")},
        {seenAt(at(2026, 3, 4, 23, 10)), QStringLiteral("был(а) вчера в 23:10")},
        {seenAt(at(2026, 3, 3, 9, 0)), QStringLiteral("был(а) 03.03.26")},
        // Far beyond any date: taken at the limit, never thrown or overflowed.
        {seenAt(9'000'000'000'000'000), QStringLiteral("был(а) только что")},
        {seenAt(std::numeric_limits<qint64>::max()), QStringLiteral("был(а) только что")},
    };
    for (const auto &[user, text] : cases) {
        EXPECT_EQ(Fmt::presence(user), text) << user.lastSeenAt.value_or(-1);
    }
    // The date shown for so old a time is left open. What is fixed is that the smallest qint64
    // reads the same as the lower limit, so values below that limit are pulled up to it before any
    // arithmetic.
    const QString ancient = Fmt::presence(seenAt(std::numeric_limits<qint64>::min()));
    EXPECT_TRUE(ancient.startsWith(QStringLiteral("был(а) "))) << ancient.toStdString();
    EXPECT_EQ(ancient, Fmt::presence(seenAt(-8'640'000'000'000'000)));
}

TEST_F(FmtTest, ListStampAndDayHeader) {
    // The weekday form is bounded by elapsed time, not by calendar days. From Thursday 14:30,
    // going back 5 days and 23 hours gives Friday 27 February 15:30, shown as a weekday, while a
    // full 6 days gives 14:30 on that same Friday, shown as a date.
    const QList<std::pair<qint64, QString>> stamps = {
        {at(2026, 3, 5, 0, 1), QStringLiteral("00:01")},
        {at(2026, 3, 4, 21, 0), QStringLiteral("Ср")},
        {kNow - 5 * kDay - 23 * kHour, QStringLiteral("Пт")},
        {kNow - 6 * kDay, QStringLiteral("27.02.26")},
        {at(2025, 12, 31, 12, 0), QStringLiteral("31.12.25")},
    };
    for (const auto &[ms, text] : stamps) {
        EXPECT_EQ(Fmt::listStamp(ms), text) << ms;
    }
    // The year is written only when it differs from the clock's year. Tomorrow has no word of its
    // own and gets a plain date.
    const QList<std::pair<qint64, QString>> headers = {
        {at(2026, 3, 5, 0, 0), QStringLiteral("Сегодня")},
        {at(2026, 3, 4, 23, 59), QStringLiteral("Вчера")},
        {at(2026, 3, 6, 10, 0), QStringLiteral("6 марта")},
        {at(2026, 1, 1, 10, 0), QStringLiteral("1 января")},
        {at(2024, 3, 5, 10, 0), QStringLiteral("5 марта 2024")},
    };
    for (const auto &[ms, text] : headers) {
        EXPECT_EQ(Fmt::dayHeader(ms), text) << ms;
    }
    EXPECT_FALSE(Fmt::dayHeader(std::numeric_limits<qint64>::max()).isEmpty());
    EXPECT_FALSE(Fmt::listStamp(std::numeric_limits<qint64>::min()).isEmpty());
}

// On the twelve-hour clock both hour 0 and hour 12 are written as 12, and only the suffix tells
// them apart. The hour loses its leading zero there, as in 1:07, but keeps it on the 24-hour
// clock, as in 09:05.
TEST_F(FmtTest, MessageTimeOnBothClocks) {
    struct Case {
        qint64 ms;
        bool twelve;
        bool seconds;
        QString text;
    };
    const QList<Case> cases = {
        {at(2026, 3, 5, 9, 5, 7), false, false, QStringLiteral("09:05")},
        {at(2026, 3, 5, 9, 5, 7), false, true, QStringLiteral("09:05:07")},
        {at(2026, 3, 5, 0, 0), true, false, QStringLiteral("12:00 AM")},
        {at(2026, 3, 5, 0, 5), true, false, QStringLiteral("12:05 AM")},
        {at(2026, 3, 5, 12, 0), true, false, QStringLiteral("12:00 PM")},
        {at(2026, 3, 5, 12, 30), true, false, QStringLiteral("12:30 PM")},
        {at(2026, 3, 5, 13, 7, 9), true, true, QStringLiteral("1:07:09 PM")},
        {at(2026, 3, 5, 11, 59, 59), true, true, QStringLiteral("11:59:59 AM")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Fmt::messageTime(c.ms, c.twelve, c.seconds), c.text) << c.ms;
    }
    // Only clock12 is changed, so this also holds the style's default of leaving seconds out:
    // 13:07:09 becomes 1:07 PM.
    ChatStyle style;
    style.clock12 = true;
    EXPECT_EQ(style.time(at(2026, 3, 5, 13, 7, 9)), QStringLiteral("1:07 PM"));
}

// Both checks would fail if days were cut in UTC. Midnight in Moscow is 21:00 UTC of the day
// before, so the first pair would fall on two days and the second pair on one.
TEST_F(FmtTest, SameDayIsTheLocalCalendarDay) {
    EXPECT_TRUE(Fmt::sameDay(at(2026, 3, 5, 0, 0), at(2026, 3, 5, 23, 59)));
    EXPECT_FALSE(Fmt::sameDay(at(2026, 3, 4, 23, 59), at(2026, 3, 5, 0, 0)));
}

} // namespace
} // namespace tazu
