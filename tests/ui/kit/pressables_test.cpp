#include "app/ui/kit/app_bar.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/card.h"
#include "app/ui/kit/checkbox.h"
#include "app/ui/kit/fab.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/icon_button.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/kit/switch.h"
#include "app/ui/kit/switch_row.h"
#include "kit_fixture.h"

#include <QSignalSpy>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <functional>

namespace tazu {
namespace {

using test::KitFixture;

class PressablesTest : public KitFixture {
protected:
    template<typename W>
    W *place(W *widget) {
        widget->setParent(&window);
        widget->setGeometry(QRect(QPoint(20, 20), widget->sizeHint().expandedTo(QSize(200, 40))));
        widget->show();
        return widget;
    }
};

struct KeyCase {
    const char *name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

constexpr KeyCase kActivationKeys[] = {
    {"space", Qt::Key_Space, Qt::NoModifier},
    {"return", Qt::Key_Return, Qt::NoModifier},
    {"keypad enter", Qt::Key_Enter, Qt::KeypadModifier},
};

TEST_F(PressablesTest, EveryButtonKindClicksByMouseAndByKeyboard) {
    for (const Button::Kind kind : {Button::Kind::filled, Button::Kind::tonal, Button::Kind::outlined, Button::Kind::text}) {
        auto *button = place(new Button(kind, QStringLiteral("Сохранить")));
        QSignalSpy clicks(button, &Button::clicked);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(clicks.size(), 1);
        button->setFocus(Qt::TabFocusReason);
        for (const KeyCase &key : kActivationKeys) {
            QTest::keyClick(button, key.key, key.modifiers);
        }
        EXPECT_EQ(clicks.size(), 4) << static_cast<int>(kind);
        delete button;
    }
}

TEST_F(PressablesTest, ADisabledButtonIgnoresClicksAndKeys) {
    auto *button = place(new Button(Button::Kind::filled, QStringLiteral("Недоступно")));
    button->setEnabled(false);
    QSignalSpy clicks(button, &Button::clicked);
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::keyClick(button, Qt::Key_Return);
    EXPECT_EQ(clicks.size(), 0);
}

TEST_F(PressablesTest, AReleaseOutsideTheButtonIsNoClick) {
    auto *button = place(new Button(Button::Kind::filled, QStringLiteral("Сохранить")));
    QSignalSpy clicks(button, &Button::clicked);
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(button->width() + 30, 5));
    EXPECT_EQ(clicks.size(), 0);
}

TEST_F(PressablesTest, FilledButtonsKeepTheirMinimumSize) {
    auto *button = place(new Button(Button::Kind::filled, QStringLiteral("Ок")));
    EXPECT_GE(button->sizeHint().width(), 64);
    EXPECT_EQ(button->sizeHint().height(), 52);
}

TEST_F(PressablesTest, FabsClickAndTheSquareOneIsNamedByItsTooltip) {
    auto *square = place(new Fab(Glyphs::plus(), {}));
    square->setToolTip(QStringLiteral("Новый чат"));
    auto *extended = place(new Fab(Glyphs::plus(), QStringLiteral("Написать")));
    EXPECT_GT(extended->width(), square->width());
    QSignalSpy clicks(extended, &Fab::clicked);
    QTest::mouseClick(extended, Qt::LeftButton);
    extended->setFocus(Qt::TabFocusReason);
    QTest::keyClick(extended, Qt::Key_Return);
    EXPECT_EQ(clicks.size(), 2);
}

TEST_F(PressablesTest, TheAppBarBackButtonAndActionsReact) {
    auto *bar = new AppBar(QStringLiteral("Настройки"), &window);
    bar->setBackVisible(true);
    IconButton *search = bar->addAction(Glyphs::plus(), QStringLiteral("Поиск"));
    bar->setGeometry(0, 0, 400, bar->sizeHint().height());
    bar->show();
    QSignalSpy back(bar, &AppBar::backRequested);
    QSignalSpy searched(search, &IconButton::clicked);
    auto *backButton = bar->findChildren<IconButton *>().first();
    ASSERT_NE(backButton, search);
    QTest::mouseClick(backButton, Qt::LeftButton);
    backButton->setFocus(Qt::TabFocusReason);
    QTest::keyClick(backButton, Qt::Key_Space);
    QTest::mouseClick(search, Qt::LeftButton);
    EXPECT_EQ(back.size(), 2);
    EXPECT_EQ(searched.size(), 1);
    EXPECT_EQ(backButton->toolTip(), QStringLiteral("Назад"));
    EXPECT_EQ(bar->height(), 56);
}

TEST_F(PressablesTest, ASwitchFlipsByClickAndSpace) {
    auto *toggle = place(new Switch);
    QSignalSpy toggled(toggle, &Switch::toggled);
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(toggle->isChecked());
    toggle->setFocus(Qt::TabFocusReason);
    QTest::keyClick(toggle, Qt::Key_Space);
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(toggled.size(), 2);
}

TEST_F(PressablesTest, TheSwitchThumbSlidesOverTime) {
    Animation::setReducedMotion(false);
    auto *toggle = place(new Switch);
    toggle->setFocus(Qt::TabFocusReason);
    QTest::keyClick(toggle, Qt::Key_Space);
    QVariantAnimation *animation = test::runningAnimation(*toggle);
    ASSERT_NE(animation, nullptr);
    animation->setCurrentTime(animation->duration() / 2);
    const double middle = animation->currentValue().toDouble();
    EXPECT_GT(middle, 0.1);
    EXPECT_LT(middle, 0.9);
    animation->setCurrentTime(animation->duration());
    EXPECT_DOUBLE_EQ(animation->currentValue().toDouble(), 1.0);
}

TEST_F(PressablesTest, ASwitchRowFlipsFromAnywhereOnTheRow) {
    auto *row = place(new SwitchRow(Glyphs::plus(), QStringLiteral("Меньше движения"), QStringLiteral("Без анимаций")));
    row->resize(400, row->sizeHint().height());
    auto *toggle = row->findChild<Switch *>();
    ASSERT_NE(toggle, nullptr);
    QSignalSpy toggled(row, &SwitchRow::toggled);
    // On the title, far from the switch.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(80, row->height() / 2));
    EXPECT_TRUE(row->isChecked());
    EXPECT_TRUE(toggle->isChecked());
    // On the switch itself, which leaves the input to the row.
    QTest::mouseClick(row, Qt::LeftButton, {}, toggle->geometry().center());
    EXPECT_FALSE(toggle->isChecked());
    row->setFocus(Qt::TabFocusReason);
    QTest::keyClick(row, Qt::Key_Return);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(toggled.size(), 3);
    EXPECT_EQ(toggle->focusPolicy(), Qt::NoFocus);

    row->setChecked(false);
    EXPECT_FALSE(toggle->isChecked());
    row->setEnabled(false);
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(80, row->height() / 2));
    EXPECT_FALSE(row->isChecked());
}

TEST_F(PressablesTest, ACheckboxTogglesFromItsLabelAndBySpace) {
    auto *box = place(new Checkbox(QStringLiteral("Со звуком")));
    box->resize(box->sizeHint());
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 10, box->height() / 2));
    EXPECT_TRUE(box->isChecked());
    box->setFocus(Qt::TabFocusReason);
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_FALSE(box->isChecked());
}

TEST_F(PressablesTest, AListRowClicksAndAHoldIsALongPressWithoutAClick) {
    auto *row = place(new ListRow(Glyphs::plus(), QStringLiteral("Масштаб интерфейса")));
    row->setLongPressEnabled(true);
    QSignalSpy clicks(row, &ListRow::clicked);
    QSignalSpy holds(row, &ListRow::longPressed);
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(clicks.size(), 1);

    QTest::mousePress(row, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return holds.size() == 1; }, 3000));
    QTest::mouseRelease(row, Qt::LeftButton);
    EXPECT_EQ(clicks.size(), 1);
    EXPECT_EQ(holds.size(), 1);

    row->setFocus(Qt::TabFocusReason);
    QTest::keyClick(row, Qt::Key_Return);
    EXPECT_EQ(clicks.size(), 2);
}

TEST_F(PressablesTest, AListRowKeepsItsTrailingWidgetAtTheRightEnd) {
    auto *row = place(new ListRow(Glyphs::plus(), QStringLiteral("Профиль"), QStringLiteral("Имя и фото")));
    auto *trailing = new Switch;
    row->setTrailing(trailing);
    row->resize(400, row->sizeHint().height());
    EXPECT_EQ(row->height(), 72);
    EXPECT_EQ(trailing->geometry().right(), 400 - 16 - 1);
    EXPECT_EQ(trailing->y(), (row->height() - trailing->height()) / 2);
}

TEST_F(PressablesTest, OnlyAClickableCardClicks) {
    auto *card = place(new Card);
    card->column()->addWidget(new QWidget);
    QSignalSpy clicks(card, &Card::clicked);
    QTest::mouseClick(card, Qt::LeftButton);
    EXPECT_EQ(clicks.size(), 0);
    EXPECT_EQ(card->focusPolicy(), Qt::NoFocus);
    card->setClickable(true);
    QTest::mouseClick(card, Qt::LeftButton);
    card->setFocus(Qt::TabFocusReason);
    QTest::keyClick(card, Qt::Key_Space);
    EXPECT_EQ(clicks.size(), 2);
}

} // namespace
} // namespace tazu
