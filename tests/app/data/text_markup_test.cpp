#include "app/data/text_markup.h"

#include "qstring_print.h"

#include <gtest/gtest.h>

namespace tazu {

void PrintTo(const TextLink &l, std::ostream *out) {
    *out << "{" << l.start << "," << l.length << "," << l.url.toStdString() << "}";
}
void PrintTo(const TextMention &m, std::ostream *out) {
    *out << "{" << m.start << "," << m.length << "," << m.username.toStdString() << "}";
}
void PrintTo(const MentionTail &t, std::ostream *out) {
    *out << "{" << t.start << "," << t.end << "," << t.query.toStdString() << "}";
}
void PrintTo(const SpoilerPart &p, std::ostream *out) {
    *out << (p.hidden ? "hidden:" : "plain:") << p.text.toStdString();
}
void PrintTo(const MentionReplacement &r, std::ostream *out) {
    *out << "{" << r.cursor << "," << r.text.toStdString() << "}";
}

namespace {

QString u(const char16_t *text) {
    return QString::fromUtf16(text);
}

TEST(FindLinks, Table) {
    struct Case {
        QString text;
        QList<TextLink> links;
    };
    const QList<Case> cases = {
        {u(u"see https://a.com/x."), {{4, 15, u(u"https://a.com/x")}}},
        {u(u"(https://a.com/x)"), {{1, 15, u(u"https://a.com/x")}}},
        {u(u"https://w.org/Foo_(bar)."), {{0, 23, u(u"https://w.org/Foo_(bar)")}}},
        {u(u"http://a.b))!?"), {{0, 10, u(u"http://a.b")}}},
        {u(u"http://a/[x]]"), {{0, 12, u(u"http://a/[x]")}}},
        {u(u"HTTPS://A.COM"), {{0, 13, u(u"HTTPS://A.COM")}}},
        {u(u"xhttps://a.com"), {}},
        {u(u"1http://a.com"), {}},
        {u(u"_http://a.com"), {}},
        {u(u"яhttps://a.com"), {}},
        {u(u"-https://a.com"), {{1, 13, u(u"https://a.com")}}},
        {u(u"(https://a.com"), {{1, 13, u(u"https://a.com")}}},
        // A code unit above ASCII without letter case is a boundary: the low half of an emoji, a no-break space.
        {u(u"😀https://a.b"), {{2, 11, u(u"https://a.b")}}},
        {u(u"\u00A0http://a.b"), {{1, 10, u(u"http://a.b")}}},
        {u(u"https://"), {}},
        {u(u"https:// x"), {}},
        {u(u"http://..."), {}},
        // Only tab, line feed, form feed, carriage return and space end a link.
        {u(u"http://a.b\u00A0c d"), {{0, 12, u(u"http://a.b\u00A0c")}}},
        {u(u"http://a.b\vc d"), {{0, 12, u(u"http://a.b\vc")}}},
        {u(u"http://a.b\tx"), {{0, 10, u(u"http://a.b")}}},
        {u(u"http://a.b http://c.d"), {{0, 10, u(u"http://a.b")}, {11, 10, u(u"http://c.d")}}},
        {u(u"http://a.b/http://c.d"), {{0, 21, u(u"http://a.b/http://c.d")}}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(findLinks(c.text), c.links) << c.text.toStdString();
    }
}

TEST(FindLinks, LongRunOfClosingBracketsIsTrimmedInLinearTime) {
    // Counting brackets afresh for every cut would take minutes here.
    const QString text = QStringLiteral("http://a") + QString(400000, QLatin1Char(')'));
    EXPECT_EQ(findLinks(text), (QList<TextLink>{{0, 8, QStringLiteral("http://a")}}));
}

TEST(FindMentions, Table) {
    struct Case {
        QString text;
        QList<TextMention> mentions;
    };
    const QString name33 = QStringLiteral("a").repeated(33);
    const QString name32 = QStringLiteral("a").repeated(32);
    const QList<Case> cases = {
        {u(u"@alice_b hi"), {{0, 8, u(u"alice_b")}}},
        {u(u"@alice__b"), {}},
        {u(u"hey @AliceB"), {{4, 7, u(u"aliceb")}}},
        {u(u"hi @bobby.smith"), {{3, 6, u(u"bobby")}}},
        {u(u"hi @bob.smithy"), {}},
        {u(u"a@bobby"), {}},
        {u(u"9@bobby"), {}},
        {u(u"@@bobby"), {}},
        {u(u"x @bob"), {}},
        {u(u"@1abcde"), {}},
        {u(u"@abcd_"), {}},
        {u(u"\t@bobby\n@carol"), {{1, 6, u(u"bobby")}, {8, 6, u(u"carol")}}},
        // Vertical tab, form feed and no-break space are not blanks before "@".
        {u(u"\v@bobby \f@carol \u00A0@dave1"), {}},
        {u(u"@") + name32, {{0, 33, name32}}},
        {u(u"@") + name33, {}},
        {u(u"@bobby @bobby"), {{0, 6, u(u"bobby")}, {7, 6, u(u"bobby")}}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(findMentions(c.text), c.mentions) << c.text.toStdString();
    }
}

TEST(FindMentions, PartNotAtTextStartDoesNotBeginWithAMention) {
    EXPECT_EQ(findMentionsInPart(u(u"@alice x"), true), (QList<TextMention>{{0, 6, u(u"alice")}}));
    EXPECT_TRUE(findMentionsInPart(u(u"@alice x"), false).isEmpty());
    EXPECT_EQ(findMentionsInPart(u(u"x @alice"), false), (QList<TextMention>{{2, 6, u(u"alice")}}));
}

TEST(TextMentionsUser, Table) {
    struct Case {
        QString text;
        QString username;
        bool expected;
    };
    const QList<Case> cases = {
        {u(u"hi @Alice"), u(u"alice"), true},
        {u(u"hi ||@alice|| x"), u(u" @Alice "), true},
        {u(u"hi @alice2"), u(u"alice"), false},
        {u(u"hi@alice"), u(u"alice"), false},
        {u(u"@bad"), u(u"bad"), false},
        {u(u"@alice"), u(u""), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(textMentionsUser(c.text, c.username), c.expected) << c.text.toStdString();
    }
}

TEST(MentionUsernames, Table) {
    struct Case {
        QString text;
        QStringList names;
    };
    const QList<Case> cases = {
        {u(u"@Alice and @bob12 and @alice"), {u(u"alice"), u(u"bob12")}},
        {u(u"@alice__x @carol"), {u(u"carol")}},
        {u(u"@bobby_ @dave_x"), {u(u"bobby"), u(u"dave_x")}},
        {u(u"@") + QStringLiteral("b").repeated(40), {QStringLiteral("b").repeated(32)}},
        {u(u"a@bobby x.@carol1"), {}},
        // Whitespace as JavaScript's \s knows it: no-break space, em space, the BOM and line separator count...
        {u(u"\u00A0@bobby\u2003@carol\uFEFF@dave1\u2028@erin1\v@frank"),
         {u(u"bobby"), u(u"carol"), u(u"dave1"), u(u"erin1"), u(u"frank")}},
        // ...next line (U+0085) and the Mongolian vowel separator do not.
        {u(u"\u0085@bobby\u180E@carol"), {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(mentionUsernames(c.text), c.names) << c.text.toStdString();
    }
}

TEST(MentionUsernames, StopsAtSixteenNames) {
    QString text;
    QStringList expected;
    for (int i = 0; i < 20; ++i) {
        const QString name = QStringLiteral("user%1x").arg(QChar(u'a' + i));
        text += QStringLiteral("@%1 @%1 ").arg(name);
        if (i < 16) {
            expected.append(name);
        }
    }
    EXPECT_EQ(mentionUsernames(text), expected);
}

TEST(MentionTailAt, Table) {
    struct Case {
        QString text;
        qsizetype cursor;
        std::optional<MentionTail> tail;
    };
    const QList<Case> cases = {
        {u(u"hi @"), 4, MentionTail{3, 4, u(u"")}},
        {u(u"hi @al"), 6, MentionTail{3, 6, u(u"al")}},
        {u(u"hi @alice there"), 6, MentionTail{3, 9, u(u"al")}},
        {u(u"@al"), 3, MentionTail{0, 3, u(u"al")}},
        {u(u"@al"), 0, std::nullopt},
        {u(u"hi @1ab"), 7, std::nullopt},
        {u(u"a@al"), 4, std::nullopt},
        {u(u"@a__b"), 5, std::nullopt},
        {u(u"@al"), 4, std::nullopt},
        {u(u"@al"), -1, std::nullopt},
        {u(u"@") + QStringLiteral("a").repeated(32), 5, MentionTail{0, 33, u(u"aaaa")}},
        {u(u"@") + QStringLiteral("a").repeated(33), 5, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(mentionTailAt(c.text, c.cursor), c.tail) << c.text.toStdString() << " @" << c.cursor;
    }
}

TEST(ReplaceMentionTail, Table) {
    struct Case {
        QString text;
        qsizetype cursor;
        QString username;
        MentionReplacement result;
    };
    const QList<Case> cases = {
        {u(u"hi @al"), 6, u(u"alice"), {10, u(u"hi @alice ")}},
        // An existing blank after the tail is kept and jumped over.
        {u(u"hi @al there"), 6, u(u"@Alice"), {10, u(u"hi @Alice there")}},
        {u(u"@alxx!"), 3, u(u"alice"), {7, u(u"@alice !")}},
        {u(u"hello"), 99, u(u"alice"), {5, u(u"hello")}},
        {u(u"@al"), 3, u(u"x"), {3, u(u"@al")}},
        {u(u"@al"), -4, u(u"alice"), {0, u(u"@al")}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(replaceMentionTail(c.text, c.cursor, c.username), c.result) << c.text.toStdString();
    }
}

TEST(MentionMatches, FirstSixByUsernamePrefix) {
    const QStringList users = {u(u"Anna1"), u(u"boris"), u(u"anton"), u(u"ANDREY"), u(u"ann_a"), u(u"anita"),
                               u(u"anfisa"), u(u"angel"), u(u"ivan1")};
    const auto same = [](const QString &name) { return name; };
    EXPECT_EQ(mentionMatches(users, u(u"AN"), same),
              (QStringList{u(u"Anna1"), u(u"anton"), u(u"ANDREY"), u(u"ann_a"), u(u"anita"), u(u"anfisa")}));
    EXPECT_EQ(mentionMatches(users, u(u"bo"), same), QStringList{u(u"boris")});
    EXPECT_EQ(mentionMatches(users, QString(), same), users.mid(0, 6));
}

TEST(SplitSpoilers, Table) {
    struct Case {
        QString text;
        QList<SpoilerPart> parts;
    };
    const QList<Case> cases = {
        {u(u""), {}},
        {u(u"plain"), {{false, u(u"plain")}}},
        {u(u"||x||"), {{true, u(u"x")}}},
        {u(u"a||b||c||d"), {{false, u(u"a")}, {true, u(u"b")}, {false, u(u"c||d")}}},
        {u(u"||||"), {{false, u(u"||||")}}},
        {u(u"a||||b||c||"), {{false, u(u"a||||b")}, {true, u(u"c")}}},
        {u(u"||a||||b||"), {{true, u(u"a")}, {true, u(u"b")}}},
        {u(u"|||x|||"), {{true, u(u"|x")}, {false, u(u"|")}}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(splitSpoilers(c.text), c.parts) << c.text.toStdString();
    }
}

TEST(HideAndUnwrapSpoilers, Table) {
    struct Case {
        QString text;
        QString hidden;
        QString unwrapped;
    };
    const QList<Case> cases = {
        {u(u"no marks"), u(u"no marks"), u(u"no marks")},
        {u(u"a ||b|| c"), u(u"a ▒▒▒ c"), u(u"a b c")},
        {u(u"||") + QString(20, u'x') + u(u"||"), u(u"▒▒▒▒▒▒▒▒"), QString(20, u'x')},
        // Characters are code points: four emoji give four blocks, not eight.
        {u(u"||😀😀😀😀||"), u(u"▒▒▒▒"), u(u"😀😀😀😀")},
        {u(u"x||||y"), u(u"x||||y"), u(u"x||||y")},
        {u(u"x||y"), u(u"x||y"), u(u"x||y")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(hideSpoilers(c.text), c.hidden) << c.text.toStdString();
        EXPECT_EQ(unwrapSpoilers(c.text), c.unwrapped) << c.text.toStdString();
    }
}

} // namespace
} // namespace tazu
