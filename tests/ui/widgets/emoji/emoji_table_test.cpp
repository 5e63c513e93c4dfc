// The emoji table generated from the installed Unicode 15.0 data and the
// Russian CLDR words.

#include "app/ui/widgets/emoji/emoji_table.h"

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

// One shared table serves all the tests here, so pointers from find() can be compared with the
// addresses of its entries.
const EmojiTable &table() {
    return EmojiTable::instance();
}

// Search answers with indexes into all(). They are turned into texts in the same order, which
// keeps the expectations readable.
QStringList found(const QString &query) {
    QStringList texts;
    for (int index : table().search(query)) {
        texts.append(table().all()[index].text);
    }
    return texts;
}

TEST(EmojiTable, CategoriesHoldTheFullyQualifiedEmojiOf15) {
    // The eight counts add up to 1870, the size of the whole table checked below, so an emoji
    // missing from its category or counted twice would show. The picker's keyboard test relies on
    // the 529 smileys.
    const std::pair<EmojiCategory, int> counts[] = {
        {EmojiCategory::smileys, 529}, {EmojiCategory::animals, 152}, {EmojiCategory::food, 133},
        {EmojiCategory::activities, 85}, {EmojiCategory::travel, 218}, {EmojiCategory::objects, 261},
        {EmojiCategory::symbols, 223}, {EmojiCategory::flags, 269},
    };
    qsizetype variants = 0;
    for (const auto &[category, count] : counts) {
        EXPECT_EQ(table().category(category).size(), count) << int(category);
    }
    for (const Emoji &emoji : table().all()) {
        // Variants are counted apart: they hang under their base and are not entries of all().
        variants += emoji.variants.size();
    }
    EXPECT_EQ(table().all().size(), 1870);
    EXPECT_EQ(variants, 1785);
    EXPECT_EQ(table().all().front().text, QStringLiteral("😀"));
    EXPECT_EQ(table().all().front().name, QStringLiteral("широко улыбается"));
}

TEST(EmojiTable, EveryEmojiIsFoundByItsName) {
    // Failures are gathered and reported together, so one run lists each emoji that cannot be
    // found.
    QStringList lost;
    for (int i = 0; i < table().all().size(); ++i) {
        const Emoji &emoji = table().all()[i];
        // The emoji's own index must be among the hits. Finding another one with a similar name is
        // not enough.
        if (emoji.name.isEmpty() || !table().search(emoji.name).contains(i)) {
            lost.append(emoji.text);
        }
    }
    EXPECT_TRUE(lost.isEmpty()) << lost.size() << ": " << lost.join(u' ').toStdString();
    // Those of Unicode 15.0 that the Russian CLDR data does not name, by name and by a word.
    EXPECT_TRUE(found(QStringLiteral("лось")).contains(QStringLiteral("🫎")));
    EXPECT_TRUE(found(QStringLiteral("розовое сердце")).contains(QStringLiteral("🩷")));
    EXPECT_TRUE(found(QStringLiteral("вайфай")).contains(QStringLiteral("🛜")));
    // The raven is a joined sequence that begins with the ordinary bird, so the match must be on
    // the whole text.
    EXPECT_TRUE(found(QStringLiteral("ворон")).contains(QStringLiteral("🐦‍⬛")));
}

TEST(EmojiTable, NoComponentAndNoToneStandsAlone) {
    const QString tones[] = {QStringLiteral("🏻"), QStringLiteral("🏼"), QStringLiteral("🏽"), QStringLiteral("🏾"),
                             QStringLiteral("🏿")};
    const QString components[] = {QStringLiteral("🦰"), QStringLiteral("🦱"), QStringLiteral("🦳"), QStringLiteral("🦲")};
    for (const QString &component : components) {
        // Hair components are parts for building other emoji, so even a direct lookup must not
        // know them.
        EXPECT_EQ(table().find(component), nullptr);
    }
    for (const Emoji &emoji : table().all()) {
        for (const QString &tone : tones) {
            // A tone may appear in variants but never inside a base, at whatever place in the
            // sequence.
            EXPECT_FALSE(emoji.text.contains(tone)) << emoji.text.toStdString();
            EXPECT_NE(emoji.text, tone);
        }
        for (const QString &variant : emoji.variants) {
            // Each variant leads back to its own base.
            EXPECT_EQ(table().find(variant), &emoji) << variant.toStdString();
        }
    }
}

TEST(EmojiTable, VariantsSitUnderTheirBase) {
    const Emoji *thumbs = table().find(QStringLiteral("👍"));
    ASSERT_NE(thumbs, nullptr);
    // The order runs from the lightest tone to the darkest, the same order in which the picker's
    // popup offers them.
    EXPECT_EQ(thumbs->variants, (QStringList{QStringLiteral("👍🏻"), QStringLiteral("👍🏼"), QStringLiteral("👍🏽"),
                                             QStringLiteral("👍🏾"), QStringLiteral("👍🏿")}));
    // "man: medium skin tone, beard" under "man: beard".
    const Emoji *bearded = table().find(QStringLiteral("🧔🏽‍♂️"));
    ASSERT_NE(bearded, nullptr);
    EXPECT_EQ(bearded->text, QStringLiteral("🧔‍♂️"));
    // Mixed tones of a handshake under the plain handshake.
    const Emoji *handshake = table().find(QStringLiteral("🫱🏻‍🫲🏿"));
    ASSERT_NE(handshake, nullptr);
    EXPECT_EQ(handshake->text, QStringLiteral("🤝"));
    // Five tones for each of two hands give 5 x 5 = 25. The mixed forms are spelled with two
    // separate hands, so removing the tones from one would not yield the plain handshake.
    EXPECT_EQ(handshake->variants.size(), 25);
    // Two-person kisses with tones under the kiss.
    const Emoji *kiss = table().find(QStringLiteral("🧑🏻‍❤️‍💋‍🧑🏼"));
    ASSERT_NE(kiss, nullptr);
    EXPECT_EQ(kiss->text, QStringLiteral("💏"));
}

TEST(EmojiTable, SearchMatchesWordBeginningsInRussian) {
    // Written as code points because the table's text includes the variation selector, which
    // cannot be seen in a literal.
    const QString heart = QString::fromUcs4(U"\u2764\uFE0F");
    EXPECT_TRUE(found(QStringLiteral("сердце")).contains(heart));
    EXPECT_TRUE(found(QStringLiteral("ёлка")).contains(QStringLiteral("🎄")));
    // "е" and "ё" match each other in search, and the capitals below show that case does not
    // matter either.
    EXPECT_TRUE(found(QStringLiteral("елка")).contains(QStringLiteral("🎄")));
    EXPECT_TRUE(found(QStringLiteral("еж")).contains(QStringLiteral("🦔")));
    EXPECT_TRUE(found(QStringLiteral("ЁЖ")).contains(QStringLiteral("🦔")));
    const QStringList thumbs = found(QStringLiteral("большой палец"));
    EXPECT_TRUE(thumbs.contains(QStringLiteral("👍")));
    // Search offers bases alone; the toned forms are reached through them.
    EXPECT_FALSE(thumbs.contains(QStringLiteral("👍🏽")));
    // Every word must match: "палец сердце" finds neither.
    EXPECT_FALSE(found(QStringLiteral("большой сердце")).contains(QStringLiteral("👍")));
    // Beginnings only.
    EXPECT_FALSE(found(QStringLiteral("ердце")).contains(heart));
    // A query of spaces holds no words and must find nothing, not the whole table.
    EXPECT_TRUE(found(QStringLiteral("  ")).isEmpty());
}

TEST(EmojiTable, SearchKeepsTableOrder) {
    const QList<int> hits = table().search(QStringLiteral("сердце"));
    // Enough hits for the order to mean something: an empty or single result would count as
    // sorted.
    ASSERT_GT(hits.size(), 5);
    EXPECT_TRUE(std::is_sorted(hits.cbegin(), hits.cend()));
}

} // namespace
} // namespace tazu::test
