// Which emoji the picker offers: those the configured family shapes into
// one glyph of its own, checked once per process off the GUI thread.

#include "emoji_world.h"

#include "app/ui/widgets/emoji/emoji_drawability.h"
#include "app/ui/widgets/emoji/emoji_grid.h"
#include "app/ui/widgets/emoji/emoji_table.h"

#include <iostream>

namespace tazu::test {
namespace {

using EmojiDrawabilityTest = EmojiWorld;

// Each base emoji counts once plus once per variant, so a base with five variants adds 6. The sum
// can equal the size of the `drawable` set only if no text stands in the table twice.
qsizetype tableSize() {
    qsizetype size = 0;
    for (const Emoji &emoji : EmojiTable::instance().all()) {
        size += 1 + emoji.variants.size();
    }
    return size;
}

TEST_F(EmojiDrawabilityTest, TheEmojiFontDrawsEverythingAndIsCheckedOnce) {
    // Read before of(), which may itself start the check. A test that ran earlier in the same
    // process may have started one too, so the counter is compared with this value and not with 1.
    const int before = EmojiDrawability::checksStarted();
    const bool checked = EmojiDrawability::of(QStringLiteral("Noto Color Emoji")).isReady();
    // Until the check ends the grid is an empty box, even on the recent tab.
    EmojiPicker early(themed(), *prefs, &window);
    early.showTab(0);
    // These hold only while the check runs; if an earlier test has already finished it, the picker
    // is ready from the start.
    if (!checked) {
        EXPECT_FALSE(early.isReady());
        EXPECT_TRUE(early.grid().cells().isEmpty());
        EXPECT_TRUE(early.grid().emptyText().isEmpty());
    }
    EmojiPicker &first = make(themed(), true);
    EXPECT_EQ(first.grid().cells().size(), 529);
    make(themed(), true);
    EXPECT_EQ(EmojiDrawability::checksStarted(), before + (checked ? 0 : 1));
    // The picker made before the result was known has caught up: its empty recent tab now has a
    // text.
    EXPECT_FALSE(early.grid().emptyText().isEmpty());

    const EmojiDrawability &check = EmojiDrawability::of(QStringLiteral("Noto Color Emoji"));
    ASSERT_TRUE(check.isReady());
    // Equal sizes mean that this font draws every entry, variants included.
    EXPECT_EQ(check.result().drawable.size(), tableSize());
    EXPECT_EQ(tableSize(), 3655);
    EXPECT_FALSE(check.result().onGuiThread);
    std::cout << "emoji check of Noto Color Emoji: " << check.result().took.count() << " ms\n";
}

TEST_F(EmojiDrawabilityTest, APlainFontOffersOnlyItsOwnSingleGlyphs) {
    EmojiPickerConfig config = themed();
    config.family = QStringLiteral("DejaVu Sans");
    // Stored recent emoji the font cannot draw are dropped.
    prefs->setEmojiRecent(QStringLiteral("[\"🇷🇺\", \"☺️\", \"👨‍👩‍👧\"]"));
    EmojiPicker &p = make(config, true);
    const EmojiDrawability &check = EmojiDrawability::of(QStringLiteral("DejaVu Sans"));
    ASSERT_TRUE(check.isReady());
    const QSet<QString> &drawable = check.result().drawable;
    EXPECT_GT(drawable.size(), 50);
    EXPECT_LT(drawable.size(), 400);
    for (const QString &text : drawable) {
        // U+200D joins several emoji into one, as in the family of three above; a font without a
        // glyph for the whole would draw its parts side by side.
        EXPECT_FALSE(text.contains(QChar(0x200D))) << text.toStdString();
        // Flags lie beyond the 16-bit range, where a QChar holds only half a character, so the
        // test looks at whole code points.
        const QList<uint> points = text.toUcs4();
        const bool flag = std::any_of(points.cbegin(), points.cend(), [](uint cp) {
            // Two regional indicators (U+1F1E6 to U+1F1FF) spell a country flag, and U+1F3F4
            // begins the flags of regions.
            return (cp >= 0x1F1E6 && cp <= 0x1F1FF) || cp == 0x1F3F4;
        });
        EXPECT_FALSE(flag) << text.toStdString();
    }
    EXPECT_TRUE(drawable.contains(QStringLiteral("☺️")));
    EXPECT_EQ(p.recent(), QStringList{QStringLiteral("☺️")});
    p.showTab(8);
    EXPECT_TRUE(p.grid().cells().isEmpty());
    std::cout << "DejaVu Sans draws " << drawable.size() << " emoji\n";
}

} // namespace
} // namespace tazu::test
