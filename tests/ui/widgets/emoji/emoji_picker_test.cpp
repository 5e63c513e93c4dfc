// The picker widget under the offscreen platform: its grid, tabs, search,
// skin tones and the recent list kept in the settings file.

#include "emoji_world.h"

#include "app/ui/kit/search_field.h"
#include "app/ui/widgets/emoji/emoji_category_bar.h"
#include "app/ui/widgets/emoji/emoji_grid.h"
#include "app/ui/widgets/emoji/emoji_table.h"
#include "app/ui/widgets/emoji/emoji_tone_popup.h"
#include "ui/support/screen_checks.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

namespace tazu::test {
namespace {

using EmojiPickerTest = EmojiWorld;

// The emoji carried by the first emission. With no emission it returns an empty string, so the
// caller's comparison fails cleanly instead of reading from an empty list.
QString firstPicked(const QSignalSpy &spy) {
    return spy.isEmpty() ? QString() : spy.front().front().toString();
}

TEST_F(EmojiPickerTest, NineColumnsOfSquareCellsStartingWithSmileys) {
    EmojiPicker &p = make(themed());
    EXPECT_EQ(p.height(), 280);
    EXPECT_EQ(p.categoryBar().height(), 46);
    EXPECT_EQ(p.tab(), 1);
    const EmojiGrid &grid = p.grid();
    const double edge = grid.viewport()->width() / 9.0;
    EXPECT_DOUBLE_EQ(grid.cellEdge(), edge);
    // Emoji take four fifths of the cell, rounded down, up to 28 px: a 30 px cell gives 24, and a
    // 40 px cell would give 32 but is held at 28.
    EXPECT_EQ(grid.emojiPx(), std::min(28, int(std::floor(edge * 0.8))));
    // Cells run row by row from 0, so 9 opens the second row and 10 is the cell to its right.
    EXPECT_EQ(grid.cellRect(9).topLeft(), QPointF(0, edge));
    EXPECT_EQ(grid.cellRect(10).topLeft(), QPointF(edge, edge));
    EXPECT_EQ(grid.cells().size(), 529);
    EXPECT_EQ(grid.cells().front().text, QStringLiteral("😀"));

    // Wide pickers keep emoji at the largest size.
    p.resize(900, p.height());
    // Lets the resize reach the grid before it is measured. At this width a cell is about 100 px,
    // well past the point where the limit applies.
    QApplication::processEvents();
    EXPECT_EQ(grid.emojiPx(), 28);
}

TEST_F(EmojiPickerTest, ATapPicks) {
    EmojiPicker &p = make(themed());
    QSignalSpy picked(&p, &EmojiPicker::picked);
    // Cell 1 is the second smiley, so a tap that fell back to the first cell would be noticed.
    tap(p.grid().viewport(), p.grid().cellRect(1).center());
    EXPECT_EQ(firstPicked(picked), QStringLiteral("😃"));
    EXPECT_EQ(p.recent(), QStringList{QStringLiteral("😃")});
}

TEST_F(EmojiPickerTest, TheKeyboardWalksTheGridAndEnterPicks) {
    EmojiPicker &p = make(themed());
    EmojiGrid &grid = p.grid();
    ASSERT_EQ(grid.cells().size(), 529) << "58 full rows of nine and a last of seven";
    const auto press = [&grid](Qt::Key key) { QTest::keyClick(&grid, key); };
    // The whole cell must lie in the viewport; a cell scrolled half out does not count. Cell
    // rectangles are in viewport coordinates and move with the scrolling.
    const auto inView = [&grid](int index) {
        return QRectF(grid.viewport()->rect()).contains(grid.cellRect(index));
    };
    // The steps form one walk from cell 0. Moves past an edge stay put: Up at 0 and Down or Right
    // at 528. From 528, Up gives 519 and two steps right give 521, the last column of the last
    // full row. Down from there would be 530, which does not exist, so it lands on 528.
    const struct {
        Qt::Key key;
        int current;
    } steps[] = {
        {Qt::Key_Right, 1},  {Qt::Key_Down, 10}, {Qt::Key_Left, 9},  {Qt::Key_Up, 0},   {Qt::Key_Up, 0},
        {Qt::Key_Left, 0},   {Qt::Key_End, 528}, {Qt::Key_Down, 528}, {Qt::Key_Right, 528}, {Qt::Key_Up, 519},
        {Qt::Key_Right, 520}, {Qt::Key_Right, 521}, {Qt::Key_Down, 528}, {Qt::Key_Home, 0},
    };
    for (const auto &step : steps) {
        press(step.key);
        EXPECT_EQ(grid.current(), step.current) << QKeySequence(step.key).toString().toStdString();
        EXPECT_TRUE(inView(grid.current())) << grid.current();
    }
    press(Qt::Key_PageDown);
    const int paged = grid.current();
    // More than one row down, which tells a page from a single Down. The exact distance depends on
    // the height of the grid.
    EXPECT_GT(paged, 9);
    EXPECT_EQ(paged % 9, 0) << "the same column";
    EXPECT_TRUE(inView(paged));
    press(Qt::Key_PageUp);
    EXPECT_EQ(grid.current(), 0);
    EXPECT_TRUE(inView(0));

    QSignalSpy picked(&p, &EmojiPicker::picked);
    // The walk ended on cell 0, so one step right makes Enter pick the second smiley.
    press(Qt::Key_Right);
    press(Qt::Key_Return);
    EXPECT_EQ(firstPicked(picked), QStringLiteral("😃"));
}

TEST_F(EmojiPickerTest, RecentTabWithoutRecentShowsItsText) {
    EmojiPicker &p = make(themed());
    tap(&p.categoryBar(), p.categoryBar().tabRect(0).center());
    EXPECT_EQ(p.tab(), 0);
    EXPECT_TRUE(p.grid().cells().isEmpty());
    bool shown = false;
    // The hint is painted and not a label, so it is sought among the texts that the grid draws.
    for (const DrawnText &text : recordTexts(p.grid())) {
        if (text.text == QStringLiteral("Здесь появятся недавние")) {
            shown = true;
            EXPECT_EQ(text.font.pixelSize(), 15);
            EXPECT_EQ(text.colour, QColor(0x9E, 0x9E, 0x9E));
        }
    }
    EXPECT_TRUE(shown);
    // The recent tab is still showing, so the pick must appear in the grid at once and replace the
    // hint.
    p.pick(QStringLiteral("🔥"));
    EXPECT_EQ(p.grid().cells().size(), 1);
}

TEST_F(EmojiPickerTest, ATabChangeTakes300Ms) {
    EmojiPicker &p = make(themed());
    // The animation itself is under test, so reduced motion is off before the tab changes.
    Animation::setReducedMotion(false);
    p.showTab(3);
    QVariantAnimation *move = runningAnimation(p.categoryBar());
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->duration(), 300);
    // The time is set by hand instead of waited for. Halfway, the indicator must be strictly
    // between the starting tab 1 and the target 3.
    move->setCurrentTime(150);
    EXPECT_GT(p.categoryBar().indicator(), 1);
    EXPECT_LT(p.categoryBar().indicator(), 3);
    move->setCurrentTime(300);
    EXPECT_DOUBLE_EQ(p.categoryBar().indicator(), 3);
    EXPECT_EQ(p.tab(), 3);
    // The grid already holds the cells of the new tab while its own slide is still running.
    EXPECT_EQ(p.grid().cells().size(), EmojiTable::instance().category(EmojiCategory::food).size());
    QVariantAnimation *slide = runningAnimation(p.grid());
    ASSERT_NE(slide, nullptr);
    EXPECT_EQ(slide->duration(), 300);
}

TEST_F(EmojiPickerTest, NoBackspaceButtonUnlessAsked) {
    EmojiPickerConfig config = themed();
    config.backspace = false;
    make(config);
    EXPECT_EQ(button(QStringLiteral("Стереть")), nullptr);
    // The search button is found by the same lookup, which shows that the null above means a
    // missing button and not a failed search for one.
    EXPECT_NE(button(QStringLiteral("Поиск")), nullptr);
}

TEST_F(EmojiPickerTest, HoldingThumbsUpOffersItsFiveTones) {
    EmojiPicker &p = make(themed());
    EmojiGrid &grid = p.grid();
    qsizetype index = -1;
    for (qsizetype i = 0; i < grid.cells().size(); ++i) {
        if (grid.cells()[i].text == QStringLiteral("👍")) {
            index = i;
        }
    }
    ASSERT_GE(index, 0);
    EXPECT_TRUE(grid.cells()[index].toned);
    EXPECT_FALSE(grid.cells().front().toned);
    // The grid is still unscrolled, so the cell's top is also its place in the content. Scrolling
    // to 60 px less leaves the cell 60 px below the top of the viewport.
    grid.verticalScrollBar()->setValue(int(grid.cellRect(int(index)).top()) - 60);
    // Taken after the scroll, because the cell's rectangle has moved with it.
    const QPoint at = grid.cellRect(int(index)).center().toPoint();
    QSignalSpy picked(&p, &EmojiPicker::picked);
    QTest::mousePress(grid.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    // The button stays down while the popup is awaited; the release comes after it is visible.
    ASSERT_TRUE(QTest::qWaitFor([&p] { return p.tonePopup().isVisible(); }, 5000));
    QTest::mouseRelease(grid.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    // Letting go after a hold must not also pick the plain thumbs-up underneath.
    EXPECT_TRUE(picked.isEmpty());
    const QStringList tones = {QStringLiteral("👍"), QStringLiteral("👍🏻"), QStringLiteral("👍🏼"),
                               QStringLiteral("👍🏽"), QStringLiteral("👍🏾"), QStringLiteral("👍🏿")};
    EXPECT_EQ(p.tonePopup().texts(), tones);
    // The plain emoji is at 0, so cell 3 is the third of the five tones.
    tap(&p.tonePopup(), p.tonePopup().cellRect(3).center());
    EXPECT_EQ(firstPicked(picked), QStringLiteral("👍🏽"));
    EXPECT_FALSE(p.tonePopup().isVisible());
}

TEST_F(EmojiPickerTest, SearchFindsAsTheUserTypes) {
    EmojiPicker &p = make(themed());
    QAbstractButton *search = button(QStringLiteral("Поиск"));
    ASSERT_NE(search, nullptr);
    tap(search, search->rect().center());
    ASSERT_TRUE(p.isSearching());
    // Cyrillic letters have no key codes of their own here, so each event carries its letter as
    // text. The query stops one letter short of the word to show that a beginning is enough.
    for (const QChar c : QStringLiteral("ёлк")) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(p.searchField().input(), &key);
    }
    const QList<EmojiGrid::Cell> &found = p.results().cells();
    const auto tree = std::find_if(found.cbegin(), found.cend(),
                                   [](const EmojiGrid::Cell &cell) { return cell.text == QStringLiteral("🎄"); });
    ASSERT_NE(tree, found.cend());
    // A short list proves that the search narrows the table and does not merely contain the tree.
    EXPECT_LT(found.size(), 10);
    QSignalSpy picked(&p, &EmojiPicker::picked);
    // The distance from the start of the list is the cell's index in the results grid.
    tap(p.results().viewport(), p.results().cellRect(int(tree - found.cbegin())).center());
    EXPECT_EQ(firstPicked(picked), QStringLiteral("🎄"));
    p.closeSearch();
    EXPECT_FALSE(p.isSearching());
    EXPECT_TRUE(p.searchField().input()->text().isEmpty());
}

TEST_F(EmojiPickerTest, RecentKeepsTheNewest36AcrossARestart) {
    make(themed());
    const EmojiTable &table = EmojiTable::instance();
    QStringList picks;
    // One pick more than the list holds, so the very first one must drop out.
    for (int i = 0; i < 37; ++i) {
        picks.append(table.all()[i].text);
        picker->pick(picks.back());
    }
    // A repeated pick moves to the front.
    picker->pick(picks[20]);
    QStringList expected;
    // Newest first: 36 down to 1 without 20 makes 35 entries, and number 20 in front makes 36.
    // Number 0 is the one pushed out.
    for (int i = 36; i >= 1; --i) {
        if (i != 20) {
            expected.append(picks[i]);
        }
    }
    expected.prepend(picks[20]);
    EXPECT_EQ(picker->recent().size(), 36);
    EXPECT_EQ(picker->recent(), expected);

    // The old picker and its list in memory are gone, so the new one can show just what was
    // stored.
    picker.reset();
    prefs = openPrefs();
    make(themed());
    EXPECT_EQ(picker->recent(), expected);
    picker->showTab(0);
    EXPECT_EQ(picker->grid().cells().size(), 36);
    EXPECT_EQ(picker->grid().cells().front().text, picks[20]);
}

TEST_F(EmojiPickerTest, ACorruptedRecentListReadsAsItsValidPart) {
    // Fifty different emoji, more than the limit of 36, with each quoted as a JSON string.
    QStringList many;
    for (int i = 0; i < 50; ++i) {
        many.append(QStringLiteral("\"%1\"").arg(EmojiTable::instance().all()[i].text));
    }
    // The mixed array keeps known emoji strings in their order. Numbers, null, the nested array,
    // the unknown "x" and the repeated thumbs-up drop out, and the bare heart adds no second
    // heart. A toned emoji stays toned. The last case is a valid list that is too long; its empty
    // expectation sends it to a check of its own.
    const std::pair<QString, QStringList> cases[] = {
        {QStringLiteral("not json"), {}},
        {QStringLiteral("{\"a\": 1}"), {}},
        {QStringLiteral("\"👍\""), {}},
        {QStringLiteral("[5, null, \"x\", \"👍\", [\"🔥\"], \"👍\", \"❤️\", \"❤\", \"👍🏽\"]"),
         {QStringLiteral("👍"), QStringLiteral("❤️"), QStringLiteral("👍🏽")}},
        {QStringLiteral("[") + many.join(u',') + u']', {}},
    };
    for (const auto &[stored, expected] : cases) {
        // Stored before the picker is made, since the list is read while it is being built.
        prefs->setEmojiRecent(stored);
        make(themed());
        // Just the overlong array both starts with a bracket and expects nothing here. Its first
        // 36 entries stay, and the front shows that the cut is made at the tail.
        if (stored.startsWith(u'[') && expected.isEmpty()) {
            EXPECT_EQ(picker->recent().size(), 36);
            EXPECT_EQ(picker->recent().front(), QStringLiteral("😀"));
        } else {
            EXPECT_EQ(picker->recent(), expected) << stored.toStdString();
        }
    }
    // The next pick writes a clean list.
    prefs->setEmojiRecent(QStringLiteral("[1, \"🔥\", \"🔥\"]"));
    make(themed());
    picker->pick(QStringLiteral("😂"));
    // The number and the repeat are gone from the stored text as well, with the new pick in front.
    EXPECT_EQ(prefs->emojiRecent(), QStringLiteral("[\"😂\",\"🔥\"]"));
}

} // namespace
} // namespace tazu::test
