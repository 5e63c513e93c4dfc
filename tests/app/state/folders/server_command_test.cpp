// Slash commands to the server and the date period of "/clear", in a zone
// with clock changes.

#include "app/state/server_command.h"

#include <QDate>
#include <QTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <ctime>

namespace tazu::test {
namespace {

// Runs each test in the named zone and puts the program's zone back after.
class InZone : public ::testing::Test {
protected:
    // tzset makes the C library take up the new TZ at once, so wallClockMs and the code under test
    // reckon in the same zone.
    void use(const char *zone) {
        qputenv("TZ", zone);
        tzset();
    }
    void SetUp() override {
        // The old value is read before use() overwrites it. Whether TZ was set at all is kept
        // apart in _had, because qgetenv gives an empty array both for an unset and for an empty
        // variable.
        _saved = qgetenv("TZ");
        _had = qEnvironmentVariableIsSet("TZ");
        use("Europe/Berlin");
    }
    void TearDown() override {
        // An unset TZ and an empty one mean different things to the C library, so a variable that
        // was not there is removed instead of being set to nothing.
        if (_had) {
            qputenv("TZ", _saved);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }

private:
    QByteArray _saved;
    bool _had = false;
};

// Milliseconds of a local wall-clock time, checked independently of Qt with mktime.
qint64 wallClockMs(int year, int month, int day, int hour = 0) {
    // std::tm counts years from 1900 and months from zero: 1 October 2026 is stored as tm_year
    // 126, tm_mon 9, tm_mday 1.
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    // With -1 mktime works out itself whether summer time holds on that date. A fixed 0 would put
    // 1 October in Berlin one hour off.
    tm.tm_isdst = -1;
    return static_cast<qint64>(std::mktime(&tm)) * 1000;
}

TEST(ServerCommand, FirstWordDecides) {
    struct Case {
        const char *text;
        std::optional<ServerCommand> command;
    };
    // Blanks around the command and the case of its letters do not count, and a space or tab ends
    // the word. "/helpme" must not pass as "/help" by its beginning, and "say /help" has the
    // command in the wrong place.
    const Case cases[] = {
        {"/help", ServerCommand::help},
        {"  /memory  ", ServerCommand::memory},
        {"/CLEAR all of it please", ServerCommand::clear},
        {"/Help\tme", ServerCommand::help},
        {"/clear", ServerCommand::clear},
        {"/helpme", std::nullopt},
        {"/memoryx now", std::nullopt},
        {"help", std::nullopt},
        {"say /help", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(serverCommand(QString::fromUtf8(c.text)), c.command) << c.text;
    }
}

TEST_F(InZone, EveryWritingOfTheSamePeriodGivesWholeLocalDays) {
    // Both date forms may be mixed in one text. In "2026-10-01-2026-10-18" the separator is the
    // same hyphen that stands inside the dates, so the text cannot simply be split at it.
    const char *writings[] = {
        "/clear 01.10.2026-18.10.2026",
        "/clear 2026-10-01-2026-10-18",
        "/clear 2026-10-01 .. 2026-10-18",
        "/clear [01.10.2026 - 18.10.2026]",
        "/clear 01.10.2026—2026-10-18",
        "/clear 01.10.2026 – 18.10.2026",
        "/CLEAR   01.10.2026 18.10.2026  ",
    };
    for (const char *text : writings) {
        const std::optional<ClearPeriod> period = clearPeriod(QString::fromUtf8(text));
        // The assertion ends the test on an empty result, since the next lines read through
        // period.
        ASSERT_TRUE(period) << text;
        EXPECT_EQ(period->from.toMSecsSinceEpoch(), wallClockMs(2026, 10, 1)) << text;
        // The end is exclusive: the last named day, 18 October, belongs to the period, so until is
        // the first moment of the 19th.
        EXPECT_EQ(period->until.toMSecsSinceEpoch(), wallClockMs(2026, 10, 19)) << text;
        EXPECT_EQ(period->from.time(), QTime(0, 0)) << text;
    }
}

TEST_F(InZone, PeriodsAcrossClockChangesEndAtLocalMidnight) {
    // until is the day after the last named one. For 28 to 29 March the length is 24 + 23 = 47
    // hours, and October has 31 * 24 + 1 = 745. The whole year comes to 365 * 24, as the hour lost
    // in March returns in October.
    struct Case {
        const char *text;
        QDate from;
        QDate until;
        qint64 hours; // length of the period
    };
    // Berlin moves its clocks on 29 March and 25 October 2026.
    const Case cases[] = {
        {"/clear 28.03.2026-29.03.2026", {2026, 3, 28}, {2026, 3, 30}, 47},
        {"/clear 29.03.2026-29.03.2026", {2026, 3, 29}, {2026, 3, 30}, 23},
        {"/clear 2026-10-25..2026-10-25", {2026, 10, 25}, {2026, 10, 26}, 25},
        {"/clear 01.10.2026-31.10.2026", {2026, 10, 1}, {2026, 11, 1}, 31 * 24 + 1},
        {"/clear 01.01.2026-31.12.2026", {2026, 1, 1}, {2027, 1, 1}, 365 * 24},
        {"/clear 31.12.2026-31.12.2026", {2026, 12, 31}, {2027, 1, 1}, 24},
        {"/clear 28.02.2028-29.02.2028", {2028, 2, 28}, {2028, 3, 1}, 48},
    };
    for (const Case &c : cases) {
        const std::optional<ClearPeriod> period = clearPeriod(QString::fromUtf8(c.text));
        ASSERT_TRUE(period) << c.text;
        EXPECT_EQ(period->from.toMSecsSinceEpoch(), wallClockMs(c.from.year(), c.from.month(), c.from.day()))
            << c.text;
        EXPECT_EQ(period->until.toMSecsSinceEpoch(), wallClockMs(c.until.year(), c.until.month(), c.until.day()))
            << c.text;
        // Measured in absolute time, this catches an end found by adding 24 hours per day: from 29
        // March 00:00 that would give 01:00 on the 30th.
        EXPECT_EQ(period->until.toMSecsSinceEpoch() - period->from.toMSecsSinceEpoch(), c.hours * 3600 * 1000)
            << c.text;
        EXPECT_EQ(period->until.date(), c.until) << c.text;
        EXPECT_EQ(period->until.time(), QTime(0, 0)) << c.text;
    }
}

// Where the clocks jump at midnight itself, a day begins at 01:00.
TEST_F(InZone, DayWhoseMidnightIsSkippedStartsAtItsFirstMoment) {
    // This second call leaves _saved alone, so TearDown still restores the zone from before SetUp
    // and not Berlin.
    use("America/Santiago");
    const std::optional<ClearPeriod> period = clearPeriod(QStringLiteral("/clear 06.09.2026-06.09.2026"));
    ASSERT_TRUE(period);
    EXPECT_EQ(period->from.date(), QDate(2026, 9, 6));
    EXPECT_EQ(period->from.time(), QTime(1, 0));
    // mktime is asked only about the 7th, whose midnight exists. For the skipped midnight of the
    // 6th its answer would depend on how it resolves a time that never occurs.
    EXPECT_EQ(period->until.toMSecsSinceEpoch(), wallClockMs(2026, 9, 7));
    EXPECT_EQ(period->until.toMSecsSinceEpoch() - period->from.toMSecsSinceEpoch(), qint64(23) * 3600 * 1000);
    const std::optional<ClearPeriod> before = clearPeriod(QStringLiteral("/clear 05.09.2026-05.09.2026"));
    ASSERT_TRUE(before);
    EXPECT_EQ(before->until, period->from) << "the previous day ends where the next one starts";
}

TEST_F(InZone, NoPeriodForBadDatesOrWritings) {
    // Refused here are reversed dates, days and months that do not exist, years before 1970,
    // one-digit days, a dot or slash between the dates, text after the period, an unpaired
    // bracket, digits other than 0 to 9, and a command word that is not exactly "/clear".
    const char *texts[] = {
        "/clear",
        "/clear ",
        "/clear 18.10.2026-01.10.2026",
        "/clear 31.04.2026-01.05.2026",
        "/clear 30.02.2026-01.03.2026",
        "/clear 29.02.2027-01.03.2027",
        "/clear 01.01.1969-01.01.2026",
        "/clear 0000-01-01..2026-01-01",
        "/clear 01.13.2026-01.01.2027",
        "/clear 00.10.2026-01.11.2026",
        "/clear 1.10.2026-18.10.2026",
        "/clear 01.10.2026.18.10.2026",
        "/clear 01.10.2026 / 18.10.2026",
        "/clear 01.10.2026-18.10.2026 extra",
        "/clearx 01.10.2026-18.10.2026",
        "/clear01.10.2026-18.10.2026",
        "/clear [01.10.2026-18.10.2026]]",
        "/help 01.10.2026-18.10.2026",
        "/clear ٠١.١٠.٢٠٢٦-١٨.١٠.٢٠٢٦",
    };
    for (const char *text : texts) {
        EXPECT_FALSE(clearPeriod(QString::fromUtf8(text))) << text;
    }
}

TEST_F(InZone, EqualDatesGiveOneDayAndTheLastYearWorks) {
    // The earliest date accepted. Midnight of that day in Berlin is one hour before the epoch, so
    // from is a negative number of milliseconds and still valid.
    const std::optional<ClearPeriod> first = clearPeriod(QStringLiteral("/clear 01.01.1970-01.01.1970"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->from.date(), QDate(1970, 1, 1));
    EXPECT_EQ(first->until.date(), QDate(1970, 1, 2));
    const std::optional<ClearPeriod> last = clearPeriod(QStringLiteral("/clear 9999-12-31 9999-12-31"));
    ASSERT_TRUE(last);
    // The exclusive end of the last four-digit year falls in year 10000, so it must not be limited
    // to what the command itself can spell.
    EXPECT_EQ(last->until.date(), QDate(10000, 1, 1));
    EXPECT_EQ(last->until.time(), QTime(0, 0));
}

} // namespace
} // namespace tazu::test
