#include "app/notify/alarm.h"

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

const QString kServer = QStringLiteral("https://chat.example.org");

AlarmRule rule(const QString &keyword, qint64 userId = 7, const QString &server = kServer) {
    return {.server = server, .userId = userId, .keyword = keyword, .sound = std::nullopt};
}

TEST(AlarmRules, HitMatchesOnlyItsSenderServerAndKeyword) {
    const struct {
        const char *server;
        qint64 userId;
        const char *keyword;
        const char *current;
        const char *text;
        bool hit;
    } cases[] = {
        {"https://chat.example.org", 7, "пожар", "https://chat.example.org", "У нас пожар!", true},
        {"  https://chat.example.org//  ", 7, "пожар", "https://chat.example.org/", "пожар", true},
        {"https://chat.example.org", 7, "пожар", " https://CHAT.example.org/// ", "пожар", true},
        {"https://chat.example.org", 7, "ПоЖаР", "https://chat.example.org", "ПОЖАР", true},
        {"https://chat.example.org", 7, "жар", "https://chat.example.org", "пожарище", true},
        {"https://chat.example.org", 7, " пожар ", "https://chat.example.org", "пожар", true},
        {"https://chat.example.org", 8, "пожар", "https://chat.example.org", "пожар", false},
        {"https://other.example.org", 7, "пожар", "https://chat.example.org", "пожар", false},
        {"https://chat.example.org:8443", 7, "пожар", "https://chat.example.org", "пожар", false},
        {"https://chat.example.org", 7, "   ", "https://chat.example.org", "   ", false},
        {"https://chat.example.org", 7, "", "https://chat.example.org", "пожар", false},
        {"https://chat.example.org", 7, "пожар", "https://chat.example.org", "вода", false},
        {"local", 7, "пожар", "local/", "пожар", true},
    };
    for (const auto &c : cases) {
        const QList<AlarmRule> rules{rule(QString::fromUtf8(c.keyword), c.userId, QString::fromUtf8(c.server))};
        EXPECT_EQ(alarmHit(rules, QString::fromUtf8(c.current), 7, QString::fromUtf8(c.text)).has_value(), c.hit)
            << c.server << " | " << c.keyword << " | " << c.current << " | " << c.text;
    }
}

TEST(AlarmRules, HitGivesTheFirstMatchingRule) {
    AlarmRule loud = rule(QStringLiteral("срочно"));
    loud.sound = QStringLiteral("bell");
    const QList<AlarmRule> rules{rule(QStringLiteral("нет")), loud, rule(QStringLiteral("срочно"))};
    EXPECT_EQ(alarmHit(rules, kServer, 7, QStringLiteral("Срочно сюда")), loud);
}

TEST(AlarmRules, SanitizeKeepsTwentyValidTrimmedRulesWithShortKeywords) {
    QList<AlarmRule> rules;
    rules << rule(QStringLiteral("   "));
    for (int i = 0; i < 24; ++i) {
        rules << rule(QStringLiteral(" слово%1 ").arg(i), i, QStringLiteral(" %1 ").arg(kServer));
    }
    const QList<AlarmRule> kept = sanitizeAlarmRules(rules);
    ASSERT_EQ(kept.size(), 20);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(kept[i], rule(QStringLiteral("слово%1").arg(i), i)) << i;
    }

    const struct {
        QString keyword;
        QString stored;
    } cuts[] = {
        {QString(70, QLatin1Char('a')), QString(64, QLatin1Char('a'))},
        {QString(64, QLatin1Char('b')), QString(64, QLatin1Char('b'))},
        // An emoji over the 64th unit is left out whole.
        {QString(63, QLatin1Char('c')) + QStringLiteral("😀d"), QString(63, QLatin1Char('c'))},
        {QString(62, QLatin1Char('d')) + QStringLiteral("😀e"), QString(62, QLatin1Char('d')) + QStringLiteral("😀")},
    };
    for (const auto &c : cuts) {
        const QList<AlarmRule> one = sanitizeAlarmRules({rule(c.keyword)});
        ASSERT_EQ(one.size(), 1);
        EXPECT_EQ(one[0].keyword, c.stored) << c.keyword.toStdString();
        EXPECT_TRUE(one[0].keyword.isValidUtf16());
    }
}

TEST(AlarmRules, EncodeWritesKeysInOrderAndDecodeReadsItBack) {
    AlarmRule withSound = rule(QStringLiteral("a"));
    withSound.sound = QStringLiteral("file:x|audio/ogg|Мой звук");
    const QList<AlarmRule> rules{rule(QStringLiteral("b"), -3), withSound};
    const QString text = encodeAlarmRules(rules);
    EXPECT_EQ(text, QStringLiteral(R"([{"server":"https://chat.example.org","userId":-3,"keyword":"b"},)"
                                   R"({"server":"https://chat.example.org","userId":7,"keyword":"a",)"
                                   R"("sound":"file:x|audio/ogg|Мой звук"}])"));
    EXPECT_EQ(decodeAlarmRules(text), rules);
}

TEST(AlarmRules, DecodeLosesOnlyWhatIsMalformed) {
    const struct {
        const char *text;
        int rules;
    } cases[] = {
        {"", 0},
        {"{}", 0},
        {R"({"server":"s","userId":1,"keyword":"k"})", 0},
        {"не JSON", 0},
        {"[", 0},
        {"[]", 0},
        {R"([{"server":"s","userId":1,"keyword":"k"}])", 1},
        {R"([{"server":"s","userId":1.9,"keyword":"k"}, 5, null, "x"])", 1},
        {R"([{"server":1,"userId":1,"keyword":"k"}, {"server":"s","userId":"1","keyword":"k"}])", 0},
        {R"([{"server":"s","keyword":"k"}, {"server":"s","userId":1}])", 0},
        {R"([{"server":"s","userId":9223372036854775808,"keyword":"k"}])", 0},
        {R"([{"server":"s","userId":1e30,"keyword":"k"}, {"server":"s","userId":-1e30,"keyword":"k"}])", 0},
        {R"([{"server":"s","userId":9223372036854775807,"keyword":"k"}])", 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(decodeAlarmRules(QString::fromUtf8(c.text)).size(), c.rules) << c.text;
    }
    const QList<AlarmRule> read =
        decodeAlarmRules(QStringLiteral(R"([{"server":"s","userId":-2.7,"keyword":"k","sound":""},)"
                                        R"({"server":"s","userId":2,"keyword":"k","sound":5}])"));
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[0].userId, -2);
    EXPECT_FALSE(read[0].sound);
    EXPECT_FALSE(read[1].sound);
}

} // namespace
} // namespace tazu::test
