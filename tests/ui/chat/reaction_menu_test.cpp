// The quick reaction strip inside a kit menu, and the reaction sheet with
// the whole emoji picker.

#include "ui/widgets/emoji/emoji_world.h"

#include "app/ui/chat/reactions/pick_reaction_emoji.h"
#include "app/ui/chat/reactions/reaction_menu_bar.h"
#include "app/ui/kit/bottom_sheet.h"
#include "app/ui/kit/menu.h"
#include "app/ui/widgets/emoji/emoji_grid.h"

#include <QApplication>

namespace tazu::test {
namespace {

// Opens the reaction strip in a menu and the emoji picker in a bottom sheet, acts on them with
// simulated clicks and keys, and checks the value that each one's coroutine ends with. A test
// opens the widget, waits until it is up, clicks, and passes the task to settle, which returns its
// value or a marker text if it is not ready within two seconds. The task has to be kept from
// opening to settling, since it carries the answer.
class ReactionMenuTest : public EmojiWorld {
protected:
    // A menu holding the strip and one plain row, opened and awaited.
    struct Opened {
        Menu *menu;
        ReactionMenuBar *bar;
        QCoro::Task<std::optional<QString>> value;
    };
    Opened openMenu(std::optional<QString> current) {
        // The strip becomes the menu's first row; the pointer is kept so that tests can reach its
        // circles.
        auto *bar = new ReactionMenuBar(std::move(current));
        auto *menu = new Menu(&window, {Menu::Row(bar), Menu::Row(Icon(), QStringLiteral("Ответить"), false,
                                                                  QStringLiteral("reply"))});
        menu->setAnchorPoint(QPoint(10, 10));
        auto value = menu->openValue();
        // Lets the menu show and lay itself out before a test reads positions or clicks.
        QApplication::processEvents();
        return {menu, bar, std::move(value)};
    }

    static std::optional<QString> settle(QCoro::Task<std::optional<QString>> &task) {
        // A timeout gives a marker and not an empty value, because empty means dismissed and a
        // menu stuck open would then pass the dismissal tests.
        if (!QTest::qWaitFor([&task] { return task.isReady(); }, 2000)) {
            return QStringLiteral("<still open>");
        }
        return QCoro::waitFor(task);
    }

    // The colour just inside a circle's left edge, clear of the emoji.
    static QColor rim(QWidget *circle) {
        return circle->grab().toImage().pixelColor(4, ReactionMenuBar::kCircle / 2);
    }
};

TEST_F(ReactionMenuTest, EachCircleAndTheButtonCloseTheMenuWithTheirValue) {
    // Indexes 0 to 6 are the circles and 7 is the button for the whole picker, whose value is
    // "react:+". A choice closes the menu, so each round opens a new one.
    for (int i = 0; i <= 7; ++i) {
        Opened opened = openMenu(std::nullopt);
        QWidget *target = i < 7 ? opened.bar->circle(i) : opened.bar->allButton();
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        const QString expected = QStringLiteral("react:") + (i < 7 ? ReactionMenuBar::kQuick[i] : QStringLiteral("+"));
        EXPECT_EQ(settle(opened.value), expected) << i;
    }
    // The heart carries its variation selector; without it the value would be a different string.
    EXPECT_EQ(ReactionMenuBar::kQuick[1], QStringLiteral("\u2764\uFE0F"));
    EXPECT_EQ(qobject_cast<QWidget *>(ReactionMenuBar(std::nullopt).allButton())->toolTip(),
              QStringLiteral("Все смайлики"));
}

TEST_F(ReactionMenuTest, APlainRowGivesItsValueAndADismissalNone) {
    Opened chosen = openMenu(std::nullopt);
    // Row 0 is the strip, so row 1 is the plain one. Its rectangle is in the menu's coordinates,
    // and the click has to be mapped to the child widget under that point.
    const QPoint at = chosen.menu->itemRect(1).center();
    QWidget *list = chosen.menu->childAt(at);
    ASSERT_NE(list, nullptr);
    QTest::mouseClick(list, Qt::LeftButton, {}, list->mapFrom(chosen.menu, at));
    EXPECT_EQ(settle(chosen.value), QStringLiteral("reply"));

    Opened dismissed = openMenu(std::nullopt);
    // The key goes where a real one would, to the focused widget, or to the menu if nothing has
    // the focus.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dismissed.menu, Qt::Key_Escape);
    EXPECT_EQ(settle(dismissed.value), std::nullopt);
}

TEST_F(ReactionMenuTest, TheCurrentReactionsCircleIsTintedAndAnotherTintsNone) {
    Opened withFire = openMenu(QStringLiteral("🔥"));
    // Circle 0 serves as the untinted sample, which works because the current reaction is the one
    // at index 5.
    const QColor plain = rim(withFire.bar->circle(0));
    for (int i = 0; i < 7; ++i) {
        const QColor colour = rim(withFire.bar->circle(i));
        if (i == 5) {
            EXPECT_NE(colour, plain);
        } else {
            EXPECT_EQ(colour, plain) << i;
        }
    }
    withFire.menu->dismiss();
    EXPECT_EQ(settle(withFire.value), std::nullopt);

    // This emoji is not among the seven quick ones, so each circle must match the plain colour
    // taken from the first menu.
    Opened outside = openMenu(QStringLiteral("🦄"));
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(rim(outside.bar->circle(i)), plain) << i;
    }
    outside.menu->dismiss();
    EXPECT_EQ(settle(outside.value), std::nullopt);
}

class ReactionSheetTest : public EmojiWorld {
protected:
    // The open sheet's picker, ready to pick.
    BottomSheet *openSheet() {
        BottomSheet *sheet = nullptr;
        for (BottomSheet *s : window.findChildren<BottomSheet *>()) {
            // A closed sheet may still be a child of the window, so finished ones are passed over;
            // with none open the result is null.
            sheet = s->isFinished() ? sheet : s;
        }
        return sheet;
    }
    EmojiPicker &sheetPicker() {
        BottomSheet *sheet = openSheet();
        EXPECT_NE(sheet, nullptr);
        auto *p = sheet->findChild<EmojiPicker *>();
        // The picker gets ready some time after the sheet opens, and its cells should not be used
        // before that.
        EXPECT_TRUE(QTest::qWaitFor([p] { return p->isReady(); }, kCheckWait));
        QApplication::processEvents();
        return *p;
    }
    static std::optional<QString> settle(QCoro::Task<std::optional<QString>> &task) {
        if (!QTest::qWaitFor([&task] { return task.isReady(); }, 2000)) {
            return QStringLiteral("<still open>");
        }
        return QCoro::waitFor(task);
    }
};

TEST_F(ReactionSheetTest, APickGivesTheEmojiFromA340PxPickerWithoutBackspace) {
    auto picked = pickReactionEmoji(&window, *prefs);
    EmojiPicker &p = sheetPicker();
    EXPECT_EQ(p.height(), 340);
    EXPECT_FALSE(p.config().backspace);
    // Looks at the real buttons as well, so the setting is shown to have its effect.
    for (QAbstractButton *b : p.findChildren<QAbstractButton *>()) {
        EXPECT_NE(b->toolTip(), QStringLiteral("Стереть"));
    }
    tap(p.grid().viewport(), p.grid().cellRect(1).center());
    EXPECT_EQ(settle(picked), QStringLiteral("😃"));
}

TEST_F(ReactionSheetTest, EscapeOrAClickAboveGiveNone) {
    // The picker is fetched next only for the wait inside it: the key must not be sent before the
    // sheet is up.
    auto escaped = pickReactionEmoji(&window, *prefs);
    (void)sheetPicker();
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, Qt::Key_Escape);
    EXPECT_EQ(settle(escaped), std::nullopt);

    auto above = pickReactionEmoji(&window, *prefs);
    (void)sheetPicker();
    BottomSheet *sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    // Five pixels from the top at mid-width lies above the sheet's content, on the area that
    // closes it.
    QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(window.width() / 2, 5));
    EXPECT_EQ(settle(above), std::nullopt);
}

} // namespace
} // namespace tazu::test
