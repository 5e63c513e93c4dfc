#include "app/ui/kit/bottom_sheet.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/kit/menu.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/kit/spinner.h"
#include "app/ui/kit/text_field.h"
#include "app/ui/kit/tooltip_bubble.h"
#include "kit_fixture.h"
#include "support/run_sync.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QVariantAnimation>

namespace tazu {
namespace {

using test::KitFixture;
using test::runSync;

class OverlaysTest : public KitFixture {
protected:
    // Clicks at a point of the window as the user would, hitting whatever is on top there.
    void clickAt(QPoint point) {
        QWidget *target = window.childAt(point);
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&window, point));
    }
    static QPoint centreIn(const QWidget &window, const QWidget &widget) {
        return widget.mapTo(&window, widget.rect().center());
    }
    [[nodiscard]] TooltipBubble *bubble() const { return window.findChild<TooltipBubble *>(); }
    // A button with a tooltip, the pointer come to rest on it.
    Button *pointAtTooltip() {
        auto *button = new Button(Button::Kind::text, QStringLiteral("Авто"), &window);
        button->setToolTip(QStringLiteral("Как в системе"));
        button->setGeometry(100, 100, 120, 40);
        button->show();
        QTest::mouseMove(&window, QPoint(10, 10));
        QTest::mouseMove(button, QPoint(20, 20));
        return button;
    }
};

Dialog *deleteDialog(QWidget &host) {
    return new Dialog(&host, QStringLiteral("Удалить чат?"), QStringLiteral("Сообщения исчезнут у вас."),
                      {QStringLiteral("Отмена"), QStringLiteral("Удалить")});
}

TEST_F(OverlaysTest, ADialogGivesTheIndexOfTheButtonPressed) {
    Dialog *dialog = deleteDialog(window);
    auto choice = dialog->open();
    clickAt(centreIn(window, *dialog->action(1)));
    EXPECT_EQ(runSync(std::move(choice)), std::optional<int>(1));
}

TEST_F(OverlaysTest, ADialogIsDismissedByEscapeOrAClickOutside) {
    QPointer<Dialog> first = deleteDialog(window);
    auto escaped = first->open();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(runSync(std::move(escaped)), std::nullopt);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());

    Dialog *second = deleteDialog(window);
    auto outside = second->open();
    clickAt(QPoint(5, 5));
    EXPECT_EQ(runSync(std::move(outside)), std::nullopt);
}

TEST_F(OverlaysTest, ADialogKeepsTheKeyboardInsideAndReturnPressesTheFocusedButton) {
    auto *behind = new Button(Button::Kind::filled, QStringLiteral("Позади"), &window);
    behind->setGeometry(10, 10, 120, 52);
    behind->show();
    Dialog *dialog = deleteDialog(window);
    auto choice = dialog->open();
    EXPECT_EQ(QApplication::focusWidget(), dialog->action(0));
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_NE(QApplication::focusWidget(), behind);
    }
    // Five steps round two buttons end on the second.
    EXPECT_EQ(QApplication::focusWidget(), dialog->action(1));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(runSync(std::move(choice)), std::optional<int>(1));
}

TEST_F(OverlaysTest, ADialogTakesContentOfItsOwnAndFitsTheWindow) {
    Dialog *dialog = deleteDialog(window);
    auto *field = new TextField(QStringLiteral("Название"));
    dialog->setContent(field);
    dialog->present();
    EXPECT_TRUE(window.rect().contains(dialog->panel()->geometry()));
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), field->input());
    window.resize(320, 480);
    EXPECT_LE(dialog->panel()->width(), 320 - 2 * 40);
    dialog->dismiss();
}

TEST_F(OverlaysTest, ADialogClosedAsThePageBehindItGoesLeavesTheKeysWithNoneOfIt) {
    // The page itself holds the keys, as one just brought to the front does.
    auto *screen = new QWidget(&window);
    screen->setGeometry(window.rect());
    auto *page = new QWidget(screen);
    screen->show();
    page->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), page);
    Dialog *dialog = deleteDialog(window);
    dialog->present();
    QObject::connect(page, &QObject::destroyed, dialog, &ModalLayer::dismiss);
    const QWidget *gone = page;

    // A screen leaving the window is hidden, then deleted with its pages.
    screen->hide();
    delete screen;

    EXPECT_NE(QApplication::focusWidget(), gone);
}

TEST_F(OverlaysTest, ADialogGivesTheKeysBackToWhatHeldThemBefore) {
    auto *field = new QLineEdit(&window);
    field->show();
    field->setFocus();
    Dialog *dialog = deleteDialog(window);
    dialog->present();
    ASSERT_NE(QApplication::focusWidget(), field);
    dialog->dismiss();
    EXPECT_EQ(QApplication::focusWidget(), field);
}

TEST_F(OverlaysTest, ADialogRisesIntoPlaceAsItOpens) {
    Animation::setReducedMotion(false);
    Dialog *dialog = deleteDialog(window);
    dialog->present();
    QVariantAnimation *animation = test::runningAnimation(*dialog);
    ASSERT_NE(animation, nullptr);
    animation->setCurrentTime(0);
    const int start = dialog->panel()->y();
    animation->setCurrentTime(animation->duration());
    EXPECT_GT(start, dialog->panel()->y());
    EXPECT_EQ(dialog->panel()->geometry().center().y(), window.rect().center().y());
}

TEST_F(OverlaysTest, AMenuChoosesByKeysAndByClick) {
    const QStringList items{QStringLiteral("Ответить"), QStringLiteral("Переслать"), QStringLiteral("Удалить")};
    Menu *menu = new Menu(&window, items);
    auto byKeys = menu->open();
    QWidget *list = QApplication::focusWidget();
    ASSERT_NE(list, nullptr);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(menu->highlighted(), 1);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(runSync(std::move(byKeys)), std::optional<int>(1));

    Menu *second = new Menu(&window, items);
    auto byClick = second->open();
    clickAt(second->mapTo(&window, second->itemRect(2).center()));
    EXPECT_EQ(runSync(std::move(byClick)), std::optional<int>(2));

    Menu *third = new Menu(&window, items);
    auto dismissed = third->open();
    clickAt(QPoint(window.width() - 5, window.height() - 5));
    EXPECT_EQ(runSync(std::move(dismissed)), std::nullopt);
}

TEST_F(OverlaysTest, AMenuOpensAboveAnAnchorAtTheBottom) {
    auto *anchor = new QWidget(&window);
    anchor->setGeometry(20, window.height() - 50, 120, 40);
    Menu *menu = new Menu(&window, {QStringLiteral("Один"), QStringLiteral("Два"), QStringLiteral("Три")});
    menu->setAnchor(anchor);
    menu->present();
    EXPECT_LT(menu->panel()->geometry().bottom(), anchor->geometry().top());
    menu->dismiss();
}

TEST_F(OverlaysTest, ABottomSheetGivesTheRowTappedOrNoneWhenDraggedAway) {
    BottomSheet *sheet = new BottomSheet(&window, QStringLiteral("Поделиться"));
    ListRow *first = sheet->addRow(Glyphs::plus(), QStringLiteral("Отправить в чат"));
    ListRow *second = sheet->addRow(Glyphs::plus(), QStringLiteral("Контакту"));
    auto tapped = sheet->open();
    EXPECT_EQ(sheet->panel()->geometry().bottom(), window.height() - 1);
    EXPECT_NE(first, nullptr);
    clickAt(centreIn(window, *second));
    EXPECT_EQ(runSync(std::move(tapped)), std::optional<int>(1));

    BottomSheet *dragged = new BottomSheet(&window);
    (void)dragged->addRow(Glyphs::plus(), QStringLiteral("Контакту"));
    auto gone = dragged->open();
    QWidget *handle = dragged->panel()->childAt(QPoint(dragged->panel()->width() / 2, 4));
    ASSERT_NE(handle, nullptr);
    const QPoint grip(handle->width() / 2, handle->height() / 2);
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    QTest::mouseMove(handle, grip + QPoint(0, 10));
    QTest::mouseMove(handle, grip + QPoint(0, dragged->panel()->height()));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(0, dragged->panel()->height()));
    EXPECT_EQ(runSync(std::move(gone)), std::nullopt);
}

TEST_F(OverlaysTest, ABottomSheetDraggedALittleReturnsToItsPlace) {
    BottomSheet *sheet = new BottomSheet(&window);
    (void)sheet->addRow(Glyphs::plus(), QStringLiteral("Контакту"));
    sheet->present();
    const QRect home = sheet->panel()->geometry();
    QWidget *handle = sheet->panel()->childAt(QPoint(sheet->panel()->width() / 2, 4));
    ASSERT_NE(handle, nullptr);
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(handle, QPoint(5, 15));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(5, 15));
    EXPECT_FALSE(sheet->isFinished());
    EXPECT_EQ(sheet->panel()->geometry(), home);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : sheet, Qt::Key_Escape);
    EXPECT_TRUE(sheet->isFinished());
}

TEST_F(OverlaysTest, ASpinnerTurnsWhileShownAndTakesNoInput) {
    Animation::setReducedMotion(false);
    auto *spinner = new Spinner(28, &window);
    spinner->move(10, 10);
    spinner->show();
    EXPECT_EQ(spinner->size(), QSize(28, 28));
    EXPECT_TRUE(spinner->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(spinner->focusPolicy(), Qt::NoFocus);
    QVariantAnimation *animation = test::runningAnimation(*spinner);
    ASSERT_NE(animation, nullptr);
    animation->setCurrentTime(animation->duration() / 4);
    EXPECT_NEAR(spinner->phase(), 0.25, 0.01);
    spinner->hide();
    EXPECT_NE(animation->state(), QAbstractAnimation::Running);
}

TEST_F(OverlaysTest, ASpinnerStandsStillUnderReducedMotion) {
    auto *spinner = new Spinner(28, &window);
    spinner->show();
    auto *animation = spinner->findChild<QVariantAnimation *>();
    ASSERT_NE(animation, nullptr);
    EXPECT_NE(animation->state(), QAbstractAnimation::Running);
}

TEST_F(OverlaysTest, SnackBarsComeOneAtATimeAndTheirActionRuns) {
    SnackBarHost snacks(window, {std::chrono::milliseconds(60'000)});
    int retried = 0;
    snacks.show(QStringLiteral("Нет соединения с сервером"), QStringLiteral("Повторить"), [&] { ++retried; });
    snacks.show(QStringLiteral("Сохранено"));
    QWidget *bar = snacks.current();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(snacks.queued(), 1);
    EXPECT_EQ(bar->geometry().bottom(), window.height() - 16 - 1);
    auto *action = bar->findChild<QAbstractButton *>();
    ASSERT_NE(action, nullptr);
    QTest::mouseClick(action, Qt::LeftButton);
    EXPECT_EQ(retried, 1);
    QWidget *next = snacks.current();
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, bar);
    EXPECT_EQ(snacks.queued(), 0);
    EXPECT_EQ(next->findChild<QAbstractButton *>(), nullptr);
}

TEST_F(OverlaysTest, ASnackBarLeavesByItselfAfterItsTime) {
    SnackBarHost snacks(window, {std::chrono::milliseconds(20)});
    snacks.show(QStringLiteral("Сохранено"));
    ASSERT_NE(snacks.current(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return snacks.current() == nullptr; }, 3000));
}

TEST_F(OverlaysTest, ASnackBarOutOfSightWaitsWithTheRestOfItsTime) {
    SnackBarHost snacks(window, {std::chrono::milliseconds(100)});
    snacks.show(QStringLiteral("Сохранено"));
    const QPointer<QWidget> bar(snacks.current());
    ASSERT_TRUE(bar);
    bar->hide();
    QTest::qWait(400);
    ASSERT_TRUE(bar && snacks.current() == bar) << "hidden, its time stood still";
    bar->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return snacks.current() == nullptr; }, 3000));
}

TEST_F(OverlaysTest, SnackBarsHaveFourSecondsByDefault) {
    EXPECT_EQ(SnackBarHost::kTimings.visible, std::chrono::milliseconds(4000));
}

TEST_F(OverlaysTest, ATooltipAppearsWhenThePointerRestsAndGoesWhenItLeaves) {
    const Button *button = pointAtTooltip();
    EXPECT_EQ(bubble(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bubble() != nullptr; }, 3000));
    EXPECT_EQ(bubble()->text(), QStringLiteral("Как в системе"));
    EXPECT_GT(bubble()->geometry().top(), button->geometry().bottom());
    QTest::mouseMove(&window, QPoint(400, 400));
    EXPECT_EQ(bubble(), nullptr);
}

// The window hides its children one by one, the tooltip's widget and the
// tooltip among them: the tooltip closes without being freed under it.
TEST_F(OverlaysTest, ATooltipGoesWithTheWindowThatHides) {
    pointAtTooltip();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bubble() != nullptr; }, 3000));
    const QPointer<TooltipBubble> shown(bubble());
    window.hide();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(shown);
}

} // namespace
} // namespace tazu
