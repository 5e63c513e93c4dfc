// Which emoji the picker offers: those the configured family shapes into
// one glyph of its own, checked once per process off the GUI thread.

#include "emoji_world.h"

#include "app/support/test_home.h"

#include "app/ui/widgets/emoji/emoji_check_store.h"
#include "app/ui/widgets/emoji/emoji_drawability.h"
#include "app/ui/widgets/emoji/emoji_grid.h"
#include "app/ui/widgets/emoji/emoji_table.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <iostream>

namespace tazu::test {
namespace {

using EmojiDrawabilityTest = EmojiWorld;

// Counts each emoji and its variants, so one with five variants adds six.
qsizetype tableSize() {
    qsizetype size = 0;
    for (const Emoji &emoji : EmojiTable::instance().all()) {
        size += 1 + emoji.variants.size();
    }
    return size;
}

TEST_F(EmojiDrawabilityTest, TheEmojiFontDrawsEverythingAndIsCheckedOnce) {
    // As at a first run: no answer kept by an earlier one.
    QTemporaryDir noAnswers;
    const QString keptIn = EmojiDrawability::storeFolder();
    // This must come before the first request for the family, or an answer kept on disk could make
    // it ready without a check.
    EmojiDrawability::setStoreFolder(noAnswers.path());
    // Read before the family is asked for, as that request may itself start the check.
    const int before = EmojiDrawability::checksStarted();
    // An earlier test in this process may have had the family checked already. The expectations
    // below allow for both cases.
    const bool checked = EmojiDrawability::of(QStringLiteral("Noto Color Emoji")).isReady();
    // Until the check ends the grid is an empty box, even on the recent tab.
    EmojiPicker early(themed(), *prefs, &window);
    early.showTab(0);
    // These hold only while the check is still running. No event loop has run since the request,
    // so a result posted to this thread cannot have come in between.
    if (!checked) {
        EXPECT_FALSE(early.isReady());
        EXPECT_TRUE(early.grid().cells().isEmpty());
        EXPECT_TRUE(early.grid().emptyText().isEmpty());
    }
    EmojiPicker &first = make(themed(), true);
    EXPECT_EQ(first.grid().cells().size(), 529);
    make(themed(), true);
    // Three pickers and several requests for one family add one check at most, and none if it was
    // ready beforehand.
    EXPECT_EQ(EmojiDrawability::checksStarted(), before + (checked ? 0 : 1));
    // The early picker was built before the answer came and must have taken it up without being
    // made again.
    EXPECT_FALSE(early.grid().emptyText().isEmpty());

    const EmojiDrawability &check = EmojiDrawability::of(QStringLiteral("Noto Color Emoji"));
    ASSERT_TRUE(check.isReady());
    // The drawable texts are a set, so the sizes match only if no two entries of the table share a
    // text.
    EXPECT_EQ(check.result().drawable.size(), tableSize());
    // Pins the table's size, so that the comparison above cannot pass on a table that lost
    // entries. It has to change along with the table.
    EXPECT_EQ(tableSize(), 3655);
    EXPECT_FALSE(check.result().onGuiThread);
    std::cout << "emoji check of Noto Color Emoji: " << check.result().took.count() << " ms\n";
    EmojiDrawability::setStoreFolder(keptIn);
}

TEST_F(EmojiDrawabilityTest, APlainFontOffersOnlyItsOwnSingleGlyphs) {
    EmojiPickerConfig config = themed();
    config.family = QStringLiteral("DejaVu Sans");
    // Stored recent emoji the font cannot draw are dropped.
    prefs->setEmojiRecent(QStringLiteral("[\"🇷🇺\", \"☺️\", \"👨‍👩‍👧\"]"));
    // The recent emoji are stored before the picker is made, so it starts with a list it has to
    // filter.
    EmojiPicker &p = make(config, true);
    const EmojiDrawability &check = EmojiDrawability::of(QStringLiteral("DejaVu Sans"));
    ASSERT_TRUE(check.isReady());
    const QSet<QString> &drawable = check.result().drawable;
    // The bounds are loose, as the exact number depends on the installed font.
    EXPECT_GT(drawable.size(), 50);
    EXPECT_LT(drawable.size(), 400);
    for (const QString &text : drawable) {
        // U+200D joins several emoji into one picture, which this font has no single glyph for.
        EXPECT_FALSE(text.contains(QChar(0x200D))) << text.toStdString();
        // Flags lie above U+FFFF and take two QChars each, so the test needs whole code points.
        const QList<uint> points = text.toUcs4();
        const bool flag = std::any_of(points.cbegin(), points.cend(), [](uint cp) {
            // Pairs of the letters U+1F1E6 to U+1F1FF spell country flags, and U+1F3F4 is the
            // black flag that regional flags start with.
            return (cp >= 0x1F1E6 && cp <= 0x1F1FF) || cp == 0x1F3F4;
        });
        EXPECT_FALSE(flag) << text.toStdString();
    }
    EXPECT_TRUE(drawable.contains(QStringLiteral("☺️")));
    // Of the three stored emoji the flag and the joined family go, and the one the font draws
    // stays.
    EXPECT_EQ(p.recent(), QStringList{QStringLiteral("☺️")});
    p.showTab(8);
    EXPECT_TRUE(p.grid().cells().isEmpty());
    std::cout << "DejaVu Sans draws " << drawable.size() << " emoji\n";
}

TEST(EmojiCheckStoreTest, AnAnswerComesBackOnlyUnderItsKeyAndWhole) {
    QTemporaryDir folder;
    const EmojiCheckStore store(folder.path());
    const QStringList texts = EmojiDrawability::texts();
    const QString family = QStringLiteral("DejaVu Sans");
    const QByteArray key = EmojiDrawability::storeKey(family, texts);
    // The first and the last text are included, so that a slip at either end of the list shows.
    const QSet<QString> drawable{texts.front(), texts.back(), QStringLiteral("☺️")};
    EXPECT_FALSE(store.load(family, key, texts)) << "nothing kept yet";
    store.save(family, key, texts, drawable);
    EXPECT_EQ(store.load(family, key, texts), drawable);

    // What the answer depends on: the font file, the texts.
    EXPECT_NE(EmojiDrawability::storeKey(QStringLiteral("DejaVu Serif"), texts), key);
    // One text fewer must already give another key, or an answer for an older table would be taken
    // for this one.
    EXPECT_NE(EmojiDrawability::storeKey(family, texts.mid(1)), key);
    EXPECT_EQ(EmojiDrawability::storeKey(family, texts), key) << "the same font and texts, the same key";
    // Here the family is right and the key is not; the next line turns that around.
    EXPECT_FALSE(store.load(family, EmojiDrawability::storeKey(QStringLiteral("DejaVu Serif"), texts), texts));
    EXPECT_FALSE(store.load(QStringLiteral("DejaVu Serif"), key, texts)) << "one file per family";

    QFile file(store.pathOf(family));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();
    // In order: a file cut in half, JSON that is no object, two with the right key whose drawable
    // field alone can get them refused, and one whose key is a number.
    const QByteArray damaged[] = {whole.left(whole.size() / 2), QByteArray("[]"),
                                  QByteArray("{\"key\":\"") + key + "\",\"drawable\":\"AAAA\"}",
                                  QByteArray("{\"key\":\"") + key + "\",\"drawable\":\"***\"}",
                                  QByteArray("{\"key\":5,\"drawable\":\"\"}")};
    for (const QByteArray &bytes : damaged) {
        // Truncating matters because the texts differ in length, and the tail of a longer one
        // would otherwise stay behind.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        // Closing flushes the bytes before the store opens the file for itself.
        file.close();
        EXPECT_FALSE(store.load(family, key, texts)) << bytes.toStdString();
    }
}

TEST_F(EmojiDrawabilityTest, AFamilyFirstCheckedIsKeptAndAKeptAnswerIsReadyAtOnce) {
    QTemporaryDir folder;
    const QString before = EmojiDrawability::storeFolder();
    // Set before either family is asked for, since a request looks for a kept answer in the folder
    // of that moment.
    EmojiDrawability::setStoreFolder(folder.path());
    const EmojiCheckStore store(folder.path());
    const QStringList texts = EmojiDrawability::texts();

    // As at a first run: checked on a worker, then kept.
    const QString checkedFamily = QStringLiteral("DejaVu Sans Mono");
    // Families are held for the whole process, so this test needs two that no other test has asked
    // for; otherwise neither the check nor the file would be used.
    EmojiDrawability &checked = EmojiDrawability::of(checkedFamily);
    // Waiting runs the event loop, through which the worker's result can reach this thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return checked.isReady(); }, kCheckWait));
    EXPECT_FALSE(checked.result().stored);
    // The file must hold the same set that the check gave, under the key computed here.
    EXPECT_EQ(store.load(checkedFamily, EmojiDrawability::storeKey(checkedFamily, texts), texts),
              checked.result().drawable);

    // As at a later run: the kept answer, with no check.
    const QString keptFamily = QStringLiteral("DejaVu Serif");
    // A single emoji is far less than a check of the font would be expected to find, so getting
    // exactly this set back shows that it came from the file.
    const QSet<QString> kept{QStringLiteral("☺️")};
    store.save(keptFamily, EmojiDrawability::storeKey(keptFamily, texts), texts, kept);
    const EmojiDrawability &later = EmojiDrawability::of(keptFamily);
    // There is no wait before this line on purpose: a kept answer has to be there without the
    // event loop running.
    ASSERT_TRUE(later.isReady()) << "ready as it is asked for";
    EXPECT_TRUE(later.result().stored);
    EXPECT_EQ(later.result().drawable, kept);
    EmojiPickerConfig config = themed();
    config.family = keptFamily;
    // With this set the picker depends on the check, so being ready at once means the kept answer
    // was enough.
    config.onlyDrawable = true;
    const EmojiPicker opened(std::move(config), *prefs, &window);
    EXPECT_TRUE(opened.isReady()) << "the first picker is full when it opens";
    // The folder is shared by the whole process, so the earlier one is put back for the tests that
    // follow.
    EmojiDrawability::setStoreFolder(before);
}

TEST_F(EmojiDrawabilityTest, AnswersAreKeptInTheCacheFolderOfTheMomentNeverTheUsers) {
    // With an empty path the folder is no longer a fixed one and follows the cache folder, which
    // is looked up at each call.
    EmojiDrawability::setStoreFolder({});
    // The run has a cache folder of its own.
    EXPECT_FALSE(EmojiDrawability::storeFolder().startsWith(QDir::homePath() + QStringLiteral("/.cache/")))
        << EmojiDrawability::storeFolder().toStdString();
    // A home moved afterwards, as a test moves it, moves the answers along.
    QTemporaryDir dir;
    // The folder is not set again after the home moves, so a path remembered from the call above
    // would fail the next check.
    const TestHome home(dir.filePath(QStringLiteral("home")));
    EXPECT_TRUE(EmojiDrawability::storeFolder().startsWith(home.path() + QStringLiteral("/.cache/")))
        << EmojiDrawability::storeFolder().toStdString();
}

} // namespace
} // namespace tazu::test
