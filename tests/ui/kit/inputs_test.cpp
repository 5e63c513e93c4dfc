/*
 * Drives the kit's input widgets with simulated mouse and keys, and checks the values, signals and
 * geometry they answer with. Each test places a fresh widget on the fixture's window and reads
 * results straight after each event, without waiting. Where a widget is built of parts, events go
 * to the part that takes them: the inner editor of a text field, or the open list of a drop-down.
 * Label animations are moved by hand to a chosen time.
 */
#include "app/ui/kit/drop_down.h"
#include "app/ui/kit/icon_button.h"
#include "app/ui/kit/menu.h"
#include "app/ui/kit/search_field.h"
#include "app/ui/kit/segmented_button.h"
#include "app/ui/kit/slider.h"
#include "app/ui/kit/text_area.h"
#include "app/ui/kit/text_field.h"
#include "kit_fixture.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QVariantAnimation>

namespace tazu {
namespace {

using test::KitFixture;

class InputsTest : public KitFixture {};

// The x of `value` on a slider, as the user would aim at it.
int xOf(const Slider &slider, double value) {
    // The track runs between insets of the thumb's width at either end.
    constexpr double inset = 20;
    // Needs the slider's final width, so call it after setGeometry. On a 12 to 24 slider 420 wide,
    // 18.2 is 0.517 of the range, so x = 20 + 380 * 0.517 = 216 once the fraction is dropped. The
    // lost part of a pixel is worth at most 12 / 380, about 0.03, far below half a step, so it
    // doesn't change the snapped value.
    const double t = (value - slider.minimum()) / (slider.maximum() - slider.minimum());
    return static_cast<int>(inset + (slider.width() - 2 * inset) * t);
}

TEST_F(InputsTest, ASliderFollowsClicksAndDragsAndSnapsToItsSteps) {
    // 24 divisions between 12 and 24 make steps of 0.5.
    auto *slider = new Slider(12, 24, 24, &window);
    slider->setGeometry(20, 100, 420, slider->sizeHint().height());
    slider->show();
    QSignalSpy moved(slider, &Slider::valueChanged);

    // 18.2 lies between 18.0 and 18.5 and goes to the nearer one.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(xOf(*slider, 18.2), slider->height() / 2));
    EXPECT_DOUBLE_EQ(slider->value(), 18.0);

    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(xOf(*slider, 13), slider->height() / 2));
    EXPECT_TRUE(slider->isDragging());
    QTest::mouseMove(slider, QPoint(xOf(*slider, 20.5), slider->height() / 2));
    EXPECT_DOUBLE_EQ(slider->value(), 20.5);
    // The press keeps the drag going outside the widget, where the value stops at the maximum.
    QTest::mouseMove(slider, QPoint(slider->width() + 200, slider->height() / 2));
    EXPECT_DOUBLE_EQ(slider->value(), 24.0);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() + 200, slider->height() / 2));
    EXPECT_FALSE(slider->isDragging());
    EXPECT_EQ(moved.last().first().toDouble(), 24.0);
}

TEST_F(InputsTest, ASliderShowsItsValueOverTheThumbOnlyWhileDragged) {
    // 14 divisions of 0.7 make steps of 0.05, so 1.15 is itself a step and is not moved by
    // snapping.
    auto *slider = new Slider(0.8, 1.5, 14, &window);
    // Rounding matters: 1.15 * 100 comes out just below 115 in floating point, and cutting the
    // fraction would show 114%.
    slider->setFormat([](double v) { return QString::number(std::lround(v * 100)) + QLatin1Char('%'); });
    slider->setGeometry(20, 200, 400, slider->sizeHint().height());
    slider->setValue(1.15);
    slider->show();
    EXPECT_EQ(slider->text(), QStringLiteral("115%"));
    // The value label is a child of the window, not of the slider, so any other visible direct
    // child of the window counts as the label. Adding a second widget to this test would break the
    // check.
    const auto labelShown = [&] {
        for (QWidget *child : window.findChildren<QWidget *>()) {
            if (child->parentWidget() == &window && child != slider && child->isVisible()) {
                return true;
            }
        }
        return false;
    };
    EXPECT_FALSE(labelShown());
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(xOf(*slider, 1.15), slider->height() / 2));
    EXPECT_TRUE(labelShown());
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(xOf(*slider, 1.15), slider->height() / 2));
    EXPECT_FALSE(labelShown());
}

TEST_F(InputsTest, ASliderStepsByKeys) {
    struct Case {
        Qt::Key key;
        double expected;
    };
    // The rows run in order, each from the value the last one left, starting at 15.5. Arrows move
    // one step of 0.5 and Page Up moves 5, here ten steps. Right at 24 and Page Down at 12 check
    // that the ends hold.
    const Case cases[] = {
        {Qt::Key_Right, 16.0}, {Qt::Key_Up, 16.5},    {Qt::Key_Left, 16.0}, {Qt::Key_Down, 15.5},
        {Qt::Key_PageUp, 20.5}, {Qt::Key_End, 24.0}, {Qt::Key_Right, 24.0}, {Qt::Key_Home, 12.0},
        {Qt::Key_PageDown, 12.0},
    };
    auto *slider = new Slider(12, 24, 24, &window);
    slider->setGeometry(20, 100, 400, slider->sizeHint().height());
    slider->setValue(15.5);
    slider->show();
    slider->setFocus();
    for (const Case &c : cases) {
        QTest::keyClick(slider, c.key);
        EXPECT_DOUBLE_EQ(slider->value(), c.expected) << c.key;
    }
}

TEST_F(InputsTest, AContinuousSliderStepsAHundredthOfItsRange) {
    // Zero divisions means no steps to snap to; a key then moves 360 / 100 = 3.6, from 100 to
    // 103.6.
    auto *slider = new Slider(0, 360, 0, &window);
    slider->setGeometry(20, 100, 400, slider->sizeHint().height());
    slider->setValue(100);
    slider->show();
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_NEAR(slider->value(), 103.6, 1e-9);
}

TEST_F(InputsTest, ASegmentedButtonSelectsByClickAndByKeys) {
    auto *mode = new SegmentedButton({{QStringLiteral("Авто"), {}, QStringLiteral("Как в системе")},
                                      {QStringLiteral("День")},
                                      {QStringLiteral("Ночь")}},
                                     &window);
    mode->setShowsCheck(false);
    mode->setGeometry(QRect(QPoint(20, 20), mode->sizeHint()));
    mode->show();
    QSignalSpy chosen(mode, &SegmentedButton::selectedChanged);

    QTest::mouseClick(mode, Qt::LeftButton, {}, mode->segmentRect(2).center());
    EXPECT_EQ(mode->selected(), 2);
    // Clicking the selected one again changes nothing.
    QTest::mouseClick(mode, Qt::LeftButton, {}, mode->segmentRect(2).center());
    EXPECT_EQ(chosen.size(), 1);

    mode->setFocus(Qt::TabFocusReason);
    // An arrow moves only the keyboard's place among the segments; the selection waits for Space
    // or Return.
    QTest::keyClick(mode, Qt::Key_Left);
    EXPECT_EQ(mode->selected(), 2);
    QTest::keyClick(mode, Qt::Key_Space);
    EXPECT_EQ(mode->selected(), 1);
    QTest::keyClick(mode, Qt::Key_Left);
    // From segment 1 the first Left reaches segment 0 and the second has nowhere to go: it stays
    // there instead of wrapping to the last.
    QTest::keyClick(mode, Qt::Key_Left);
    QTest::keyClick(mode, Qt::Key_Return);
    EXPECT_EQ(mode->selected(), 0);
    // One signal for each real change: 2 by the click, 1 by Space, 0 by Return.
    ASSERT_EQ(chosen.size(), 3);
    EXPECT_EQ(chosen.at(2).first().toInt(), 0);
}

TEST_F(InputsTest, ASegmentOffersItsOwnTooltipUnderThePointer) {
    auto *mode = new SegmentedButton({{QStringLiteral("Авто"), {}, QStringLiteral("Как в системе")},
                                      {QStringLiteral("День")}},
                                     &window);
    mode->setGeometry(QRect(QPoint(20, 20), mode->sizeHint()));
    mode->show();
    QTest::mouseMove(mode, mode->segmentRect(0).center());
    EXPECT_EQ(mode->toolTip(), QStringLiteral("Как в системе"));
    // The widget has a single tooltip that is swapped as the pointer moves, so a segment without
    // one must clear its neighbour's text.
    QTest::mouseMove(mode, mode->segmentRect(1).center());
    EXPECT_TRUE(mode->toolTip().isEmpty());
}

TEST_F(InputsTest, ADropDownOpensItsListAndTakesTheChoice) {
    const QStringList items{QStringLiteral("Закрепить"), QStringLiteral("Прочитано"), QStringLiteral("Без звука"),
                            QStringLiteral("Ничего")};
    auto *drop = new DropDown(items, &window);
    drop->setGeometry(QRect(QPoint(40, 40), drop->sizeHint()));
    drop->show();
    QSignalSpy activated(drop, &DropDown::activated);

    QTest::mouseClick(drop, Qt::LeftButton);
    Menu *menu = drop->menu();
    ASSERT_NE(menu, nullptr);
    // The list opens with the current item highlighted, which is the first until something is
    // chosen.
    EXPECT_EQ(menu->highlighted(), 0);
    // The list stands under the drop-down.
    EXPECT_GT(menu->panel()->geometry().top(), drop->geometry().bottom());
    // Three coordinate systems meet here: itemRect is in the menu's, childAt wants the panel's,
    // and the click below wants those of the widget found. Each point is mapped from the menu
    // anew.
    QWidget *list = menu->panel()->childAt(menu->panel()->mapFrom(menu, menu->itemRect(2).center()));
    ASSERT_NE(list, nullptr);
    QTest::mouseClick(list, Qt::LeftButton, {}, list->mapFrom(menu, menu->itemRect(2).center()));
    EXPECT_EQ(drop->currentIndex(), 2);
    EXPECT_EQ(drop->currentText(), QStringLiteral("Без звука"));
    ASSERT_EQ(activated.size(), 1);
    EXPECT_EQ(activated.first().first().toInt(), 2);
}

TEST_F(InputsTest, ADropDownChoosesByKeysAndEscapeKeepsTheItem) {
    auto *drop = new DropDown({QStringLiteral("Закрепить"), QStringLiteral("Прочитано"), QStringLiteral("Ничего")},
                              &window);
    drop->setGeometry(QRect(QPoint(40, 40), drop->sizeHint()));
    drop->show();
    drop->setFocus(Qt::TabFocusReason);
    // On a closed drop-down, Down picks the next item at once, without opening the list.
    QTest::keyClick(drop, Qt::Key_Down);
    EXPECT_EQ(drop->currentIndex(), 1);

    QTest::keyClick(drop, Qt::Key_Space);
    ASSERT_NE(drop->menu(), nullptr);
    // The open list takes the focus, so the keys are sent to whichever widget holds it rather than
    // to the drop-down.
    QWidget *list = QApplication::focusWidget();
    ASSERT_NE(list, nullptr);
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_EQ(drop->currentIndex(), 1);

    QTest::keyClick(drop, Qt::Key_Return);
    ASSERT_NE(drop->menu(), nullptr);
    // Looked up again, since the widget from the first opening need not be the one now in front.
    list = QApplication::focusWidget();
    // The highlight starts on the current item 1, so one Down reaches 2, and Return takes it.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(drop->currentIndex(), 2);
}

TEST_F(InputsTest, ATextFieldFloatsItsLabelTakesTextAndSubmits) {
    auto *field = new TextField(QStringLiteral("Имя пользователя"), &window);
    field->setHint(QStringLiteral("латиницей"));
    field->setGeometry(20, 20, 400, field->sizeHint().height());
    field->show();
    EXPECT_EQ(field->height(), 64);
    // A lift of 0 is the label resting in the field and 1 is the label fully raised. The hint is
    // held back while the label rests.
    EXPECT_DOUBLE_EQ(field->labelLift(), 0.0);
    EXPECT_TRUE(field->input()->placeholderText().isEmpty());

    // The click lands on the field near its top edge, not on the inner input, and must still hand
    // the input the focus.
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(200, 10));
    EXPECT_TRUE(field->input()->hasFocus());
    EXPECT_DOUBLE_EQ(field->labelLift(), 1.0);
    EXPECT_EQ(field->input()->placeholderText(), QStringLiteral("латиницей"));

    QSignalSpy changed(field, &TextField::textChanged);
    QSignalSpy submitted(field, &TextField::submitted);
    QTest::keyClicks(field->input(), QStringLiteral("anna"));
    EXPECT_EQ(field->text(), QStringLiteral("anna"));
    // One signal for each of the four keys.
    EXPECT_EQ(changed.size(), 4);
    QTest::keyClick(field->input(), Qt::Key_Return);
    EXPECT_EQ(submitted.size(), 1);

    // With text the label stays up when the focus leaves.
    field->input()->clearFocus();
    EXPECT_DOUBLE_EQ(field->labelLift(), 1.0);
    // Without text or focus nothing keeps the label up, so emptying the field lowers it.
    field->setText({});
    EXPECT_DOUBLE_EQ(field->labelLift(), 0.0);
}

TEST_F(InputsTest, ATextFieldLabelRisesOverTime) {
    // Motion has to be on here, as the test needs a running animation to catch halfway.
    Animation::setReducedMotion(false);
    auto *field = new TextField(QStringLiteral("Пароль"), &window);
    field->setGeometry(20, 20, 400, field->sizeHint().height());
    field->show();
    field->input()->setFocus();
    QVariantAnimation *animation = test::runningAnimation(*field);
    ASSERT_NE(animation, nullptr);
    // Moving the animation's time by hand gives a middle position without depending on the clock.
    animation->setCurrentTime(animation->duration() / 2);
    EXPECT_GT(field->labelLift(), 0.0);
    EXPECT_LT(field->labelLift(), 1.0);
}

TEST_F(InputsTest, ATextFieldLabelOnItsWayDownRisesAgainWhenTheFocusComesBack) {
    Animation::setReducedMotion(false);
    auto *field = new TextField(QStringLiteral("Код-пароль"), &window);
    field->setGeometry(20, 20, 400, field->sizeHint().height());
    field->show();
    field->input()->setFocus();
    QVariantAnimation *rise = test::runningAnimation(*field);
    ASSERT_NE(rise, nullptr);
    // Finishes the rise first, so that the fall below begins from a fully raised label.
    rise->setCurrentTime(rise->duration());
    ASSERT_DOUBLE_EQ(field->labelLift(), 1.0);

    // Empty and without the keyboard the label starts down; the keyboard is back before it moved.
    field->input()->clearFocus();
    // No events run between the two calls, so the lift still reads 1.0 when the focus returns. A
    // field that looked only at the lift would see nothing to do and let the fall carry on.
    field->input()->setFocus();
    QVariantAnimation *now = test::runningAnimation(*field);
    ASSERT_NE(now, nullptr);
    // Running whatever animation is active to its end shows its direction: a rise ends at 1, a
    // fall left running would end at 0.
    now->setCurrentTime(now->duration());
    EXPECT_DOUBLE_EQ(field->labelLift(), 1.0);
}

TEST_F(InputsTest, ATextFieldErrorAddsALineUnderIt) {
    auto *field = new TextField(QStringLiteral("Пароль"), &window);
    const int plain = field->sizeHint().height();
    field->setError(QStringLiteral("Не короче 8 символов"));
    // The error takes 20 pixels below the field, and clearing it gives them back. The size hint
    // changes, so a layout can make room.
    EXPECT_EQ(field->sizeHint().height(), plain + 20);
    field->setError({});
    EXPECT_EQ(field->sizeHint().height(), plain);
}

TEST_F(InputsTest, ATextAreaGrowsToItsLinesAndKeepsToItsLength) {
    // At most three lines tall before it scrolls, and at most ten characters long.
    auto *area = new TextArea(QStringLiteral("Описание"), 3, 10, &window);
    area->setGeometry(20, 20, 400, area->sizeHint().height());
    area->show();
    const int one = area->height();
    QPlainTextEdit &input = *area->input();
    input.setFocus();
    input.insertPlainText(QStringLiteral("a\nb"));
    const int two = area->height();
    EXPECT_GT(two, one);
    input.insertPlainText(QStringLiteral("\nc"));
    const int three = area->height();
    // Each line adds the same height, so growing from one line to two equals growing from two to
    // three.
    EXPECT_EQ(three - two, two - one);
    input.insertPlainText(QStringLiteral("\nd"));
    EXPECT_EQ(area->height(), three) << "past three lines it scrolls";

    // Typing past the limit is refused; a paste is cut, never inside a surrogate pair.
    area->setText({});
    QSignalSpy changed(area, &TextArea::textChanged);
    // Twelve keys are typed and the last two, k and l, are dropped. The last signal must carry the
    // kept text, not the refused one.
    QTest::keyClicks(&input, QStringLiteral("abcdefghijkl"));
    EXPECT_EQ(area->text(), QStringLiteral("abcdefghij"));
    EXPECT_EQ(changed.last().at(0).toString(), QStringLiteral("abcdefghij"));
    area->setText({});
    // Nine letters, an emoji of two UTF-16 units and a z make 12 units against a limit of 10.
    // Cutting at exactly 10 would leave half the emoji, so the cut falls back to 9.
    input.insertPlainText(QString(9, QLatin1Char('y')) + QStringLiteral("😀z"));
    EXPECT_EQ(area->text(), QString(9, QLatin1Char('y')));
    EXPECT_EQ(area->height(), one);
}

TEST_F(InputsTest, ASearchFieldOffersItsCrossOnlyWhileItHasText) {
    auto *field = new SearchField(QStringLiteral("Поиск"), 42, &window);
    field->setGeometry(20, 20, 300, 42);
    field->show();
    auto *cross = field->findChild<IconButton *>();
    ASSERT_NE(cross, nullptr);
    EXPECT_EQ(field->input()->placeholderText(), QStringLiteral("Поиск"));
    EXPECT_FALSE(cross->isVisible());
    QSignalSpy cleared(field, &SearchField::clearRequested);

    // Text typed into the inner input is enough to bring up the cross.
    QTest::keyClicks(field->input(), QStringLiteral("bo"));
    ASSERT_TRUE(cross->isVisible());
    QTest::mouseClick(cross, Qt::LeftButton);
    EXPECT_EQ(cleared.count(), 1) << "the owner clears, so it may also reset its search";

    // Here the test plays the owner and empties the input itself; the cross follows the text, not
    // the click.
    field->input()->clear();
    EXPECT_FALSE(cross->isVisible());
}

} // namespace
} // namespace tazu
