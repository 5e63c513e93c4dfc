// The lock gate over the whole window of a signed-in client against the
// stand-in: what locking covers and keeps, the popups over the window, the
// sign-in screen, the way out for a forgotten code, and a program started
// with a code stored.

#include "ui/chat/page/chat_page_world.h"

#include "app/lock/app_lock.h"
#include "app/ui/chat/feed/message_feed_view.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/bottom_sheet.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/menu.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/kit/text_field.h"
#include "app/ui/kit/tooltip_bubble.h"
#include "app/ui/lock/lock_gate.h"
#include "app/ui/lock/lock_screen.h"
#include "app/ui/nav/escape_closes_page.h"
#include "app/ui/root/navigator.h"
#include "app/ui/widgets/file_dialog.h"
#include "support/run_sync.h"
#include "util/detached.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QShortcut>

namespace tazu::test {
namespace {

const QString kCode = QStringLiteral("2468");

// The helpers start from the Root and look the widgets up again at each call, because locking,
// unlocking and signing out change what is on screen: after an unlock, for example, the gate has
// no lock screen.
class LockGateTest : public ChatPageWorld {
protected:
    // The gate of the route on top.
    static LockGate &gateOf(Root &root) {
        QWidget *route = root.app.navigator().top();
        auto *gate = route ? route->findChild<LockGate *>() : nullptr;
        EXPECT_TRUE(gate);
        return *gate;
    }
    static LockScreen &screenOf(Root &root) {
        LockScreen *screen = gateOf(root).lockScreen();
        EXPECT_TRUE(screen && screen->isVisible());
        return *screen;
    }
    // What stands over the window beside its routes and can be seen.
    static QList<QWidget *> popupsInSight(Root &root) {
        QList<QWidget *> seen;
        // Looking at direct children alone counts a popup once, whatever widgets it holds; the
        // exact counts of 3 and 5 in the tests below depend on that. The lock page is not counted
        // either, as it lies inside a route of the navigator.
        for (QWidget *child : root.app.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (child != &root.app.navigator() && !child->isWindow() && child->isVisible()) {
                seen.append(child);
            }
        }
        return seen;
    }
    // Whether a click at `point` of the window reaches the lock page.
    static bool lockPageAt(Root &root, QPoint point) {
        const LockScreen *screen = gateOf(root).lockScreen();
        // childAt() gives the innermost widget, so a hit on a field or button of the lock page
        // counts as the page. A missing lock page or a point outside the window gives false.
        QWidget *at = root.app.childAt(point);
        return screen && at && (at == screen || screen->isAncestorOf(at));
    }
    static QPoint centreIn(Root &root, const QWidget &widget) {
        // mapTo() needs `widget` to lie inside the app widget. The result is in the app widget's
        // coordinates, which lockPageAt() takes.
        return widget.mapTo(&root.app, widget.rect().center());
    }
    // Types the code on the lock screen and waits for the lock to open.
    static void unlock(Root &root, const QString &code = kCode) {
        LockScreen &screen = screenOf(root);
        // insert() adds at the cursor and does not replace, so the field has to be empty
        // beforehand or the code will be wrong.
        screen.field()->input()->insert(code);
        QTest::keyClick(screen.field()->input(), Qt::Key_Return);
        ASSERT_TRUE(spinUntil([&] { return !root.lock.locked(); }));
        // Runs what the opening of the lock has queued, so that callers can check visibility and
        // focus right away.
        QApplication::processEvents();
    }
};

// Gives the app a state that can be recognised again (a draft, a scroll position, an open dialog,
// a shortcut and a running animation), locks it, tries to disturb that state from the keyboard,
// then unlocks and compares.
TEST_F(LockGateTest, LockingCoversTheAppAndUnlockingBringsItBackAsItWas) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice_lock"));
    TazuClient &bob = ready(slot(), QStringLiteral("bob_lock"));
    const qint64 chatId = direct(alice, bob);
    Root &root = rootOf(alice);
    runSync(root.lock.setCode(kCode));
    root.app.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root.app)) << "shortcuts need the active window";
    ChatView &page = openChat(root, chatId);
    // A QPointer turns null when its object is deleted, so it tells a page that was kept from one
    // that was built again.
    const QPointer<ChatView> kept(&page);
    ComposerField &field = fieldOf(page);
    field.setFocus();
    // Typed first: the composer's row, the send button in place of the microphone, settles as the lines come.
    typeText(field, QStringLiteral("черновик"));
    page.flush();
    // Enough lines to scroll well past a page; each one is a round trip.
    constexpr int kMessages = 25;
    for (int i = 0; i < kMessages; ++i) {
        post(bob, chatId, QStringLiteral("сообщение %1").arg(i));
    }
    ASSERT_TRUE(spinUntil([&] { return alice.chats().thread(chatId).messages.size() >= kMessages; }));
    QScrollBar &scroll = *page.feed().verticalScrollBar();
    // The messages arrive before the feed has laid them out, so the range is waited for
    // separately. With a maximum of 201 the middle is 100, far enough from the end that a feed
    // which jumped to the bottom would not match.
    ASSERT_TRUE(spinUntil([&] { return scroll.maximum() > 200; }));
    scroll.setValue(scroll.maximum() / 2);
    const int position = scroll.value();
    auto *dialog = new Dialog(root.app.window(), QStringLiteral("Открытый диалог"), {}, {QStringLiteral("Готово")});
    dialog->present();
    const QPointer<Dialog> keptDialog(dialog);
    int shortcuts = 0;
    auto *shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+K")), &page);
    QObject::connect(shortcut, &QShortcut::activated, [&shortcuts] { ++shortcuts; });
    // The default context of a QShortcut is its window, so a key sent to the dialog sets off a
    // shortcut of the page. This proves that the shortcut works; otherwise the unchanged count
    // under the lock would mean nothing.
    QTest::keyClick(dialog, Qt::Key_K, Qt::ControlModifier);
    ASSERT_EQ(shortcuts, 1) << "the shortcut works while unlocked";
    auto *spinner = new Animation(&page);
    spinner->loop(std::chrono::milliseconds(1000), [](double) {});
    ASSERT_TRUE(spinner->isRunning());

    root.lock.lockNow();
    LockGate &gate = gateOf(root);
    ASSERT_TRUE(gate.showsLock());
    LockScreen &screen = screenOf(root);
    EXPECT_FALSE(page.isVisible());
    EXPECT_FALSE(dialog->isVisible()) << "the dialog waits under the cover";
    EXPECT_TRUE(screen.field()->input()->hasFocus());

    // Keys, Escape and the app's shortcut reach nothing of the app.
    QWidget *focus = QApplication::focusWidget();
    ASSERT_TRUE(focus && screen.isAncestorOf(focus));
    QTest::keyClicks(focus, QStringLiteral("abc"));
    QTest::keyClick(focus, Qt::Key_K, Qt::ControlModifier);
    QTest::keyClick(focus, Qt::Key_Escape);
    // The focus widget is asked for again on each round, because Tab moves it.
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(screen.isAncestorOf(QApplication::focusWidget())) << "Tab stays on the lock page";
    }
    EXPECT_EQ(shortcuts, 1);
    EXPECT_EQ(field.toPlainText(), QStringLiteral("черновик"));
    EXPECT_TRUE(keptDialog) << "Escape did not reach the dialog";
    const double at = spinner->value();
    // A running loop of 1000 ms would cover about 15 % of its round in 150 ms, so an equal value
    // means that it stands still.
    spinFor(150);
    EXPECT_EQ(spinner->value(), at) << "the app's animations hold still";

    // Clears whatever the keys above left in the field, since unlock() adds the code to the text
    // already there.
    screen.field()->setText({});
    unlock(root);
    // The gate stays while its lock page goes, so `screen` is not used from here on.
    EXPECT_FALSE(gate.lockScreen());
    // `page`, `field` and `scroll` all refer into the chat view, so it must be known to be alive
    // before they are read.
    ASSERT_TRUE(kept);
    EXPECT_EQ(qobject_cast<ChatView *>(shellOf(root).detail()), kept.data()) << "the same chat";
    EXPECT_TRUE(page.isVisible());
    EXPECT_EQ(field.toPlainText(), QStringLiteral("черновик"));
    EXPECT_EQ(scroll.value(), position);
    ASSERT_TRUE(keptDialog);
    EXPECT_TRUE(dialog->isVisible()) << "the dialog is back";
    EXPECT_TRUE(spinUntil([&] { return spinner->value() != at; }, 5000)) << "animations move again";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::ControlModifier);
    // One press before locking and one after: the press made under the lock was dropped, not saved
    // up for later.
    EXPECT_EQ(shortcuts, 2);
}

TEST_F(LockGateTest, PopupsWaitUnderTheLockPageAndComeBackWhenItOpens) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice_popups"));
    Root &root = rootOf(alice);
    runSync(root.lock.setCode(kCode));
    root.app.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root.app));
    SnackBarHost &snacks = SnackBarHost::of(root.app);
    // A second host, so that a bar comes up while the first one still stands.
    auto *lateSnacks = new SnackBarHost(root.app);
    auto *dialog = new Dialog(&root.app, QStringLiteral("Открытый диалог"), {}, {QStringLiteral("Готово")});
    dialog->present();
    snacks.show(QStringLiteral("Ссылка скопирована"));
    const QPointer<QWidget> bar(snacks.current());
    ASSERT_TRUE(bar && bar->isVisible());
    QWidget &done = *dialog->action(0);
    done.setToolTip(QStringLiteral("Закрыть диалог"));
    // The pointer is first put away from the button, so that the next move crosses into it and
    // brings up the tooltip.
    QTest::mouseMove(&root.app, QPoint(1, 1));
    QTest::mouseMove(&done, done.rect().center());
    ASSERT_TRUE(spinUntil([&] { return root.app.findChild<TooltipBubble *>() != nullptr; }, 5000));
    const QPointer<TooltipBubble> tooltip(root.app.findChild<TooltipBubble *>());
    ASSERT_EQ(popupsInSight(root).size(), 3) << "the dialog, the snack bar and the tooltip";
    // Taken while the popups are still in place: the middle of the window, the dialog's button and
    // the snack bar. Under the lock, a click at these same points must reach the lock page.
    const QList<QPoint> covered{root.app.rect().center(), centreIn(root, done), centreIn(root, *bar)};

    root.lock.lockNow();
    LockScreen &screen = screenOf(root);
    EXPECT_TRUE(popupsInSight(root).isEmpty());
    for (const QPoint &point : covered) {
        EXPECT_TRUE(lockPageAt(root, point)) << point.x() << "," << point.y();
    }
    EXPECT_FALSE(tooltip) << "the tooltip closed";

    // Popups opened while locked wait under the page too, away from the keyboard.
    auto *late = new Dialog(&root.app, QStringLiteral("Диалог после блокировки"), {}, {QStringLiteral("Готово")});
    late->present();
    lateSnacks->show(QStringLiteral("Файл не отправлен"));
    // The bar has to exist already, though it is out of sight; the pointer follows this same bar
    // until the unlock.
    const QPointer<QWidget> lateBar(lateSnacks->current());
    ASSERT_TRUE(lateBar);
    QApplication::processEvents();
    EXPECT_TRUE(popupsInSight(root).isEmpty());
    for (const QPoint &point : covered) {
        EXPECT_TRUE(lockPageAt(root, point)) << point.x() << "," << point.y();
    }
    QWidget *focus = QApplication::focusWidget();
    ASSERT_TRUE(focus && screen.isAncestorOf(focus)) << "the keyboard stays on the lock page";
    // Escape would be a natural way to dismiss the newest dialog, so it is pressed to show that
    // the hidden one does not receive it.
    QTest::keyClick(focus, Qt::Key_Escape);
    EXPECT_FALSE(late->isFinished());

    unlock(root);
    EXPECT_TRUE(dialog->isVisible() && !dialog->isFinished()) << "the dialog is back";
    EXPECT_TRUE(late->isVisible() && !late->isFinished()) << "the one opened while locked shows now";
    QWidget *top = root.app.childAt(root.app.rect().center());
    // The hit may be a widget inside the dialog, so descendants count too. Both dialogs were
    // opened on the same window, which makes the one found at its centre the upper one.
    EXPECT_TRUE(top == late || late->isAncestorOf(top)) << "the later dialog stands above the earlier";
    EXPECT_TRUE(bar && bar->isVisible()) << "the message is back for the rest of its time";
    EXPECT_TRUE(lateBar && lateBar->isVisible()) << "the message that came while locked shows now";
}

TEST_F(LockGateTest, ASignOutBehindTheLockClosesTheDialogsItHeld) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice_popups_out"));
    Root &root = rootOf(alice);
    runSync(root.lock.setCode(kCode));
    auto *dialog = new Dialog(&root.app, QStringLiteral("Прочитали"), QStringLiteral("Боб, Кэрол"),
                              {QStringLiteral("Закрыть")});
    dialog->present();
    const QPointer<Dialog> kept(dialog);
    SnackBarHost &snacks = SnackBarHost::of(root.app);
    snacks.show(QStringLiteral("Ссылка скопирована"));
    // The first message is on screen and the second waits behind it, so the checks on current()
    // and queued() at the end each have something to find if the sign-out missed it.
    snacks.show(QStringLiteral("Файл сохранён"));
    root.lock.lockNow();

    LockScreen &screen = screenOf(root);
    QTest::mouseClick(screen.forgotButton(), Qt::LeftButton);
    // The search starts at the lock page, so it cannot return the dialog that was opened on the
    // app before locking.
    auto *forgot = screen.findChild<Dialog *>();
    ASSERT_TRUE(forgot);
    // Action 1 is the one that signs out; AForgottenCodeSignsOutAndTurnsTheLockOff checks its text
    // and shows that action 0 leaves the account signed in.
    QTest::mouseClick(forgot->action(1), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return root.app.shown() == AuthStatus::loggedOut; }));
    QApplication::processEvents();
    // Closing may have deleted the dialog already or just marked it as finished; either will do.
    EXPECT_TRUE(!kept || kept->isFinished()) << "dismissed, its content gone with the account";
    EXPECT_TRUE(popupsInSight(root).isEmpty()) << "nothing of the account over the sign-in screen";
    EXPECT_FALSE(snacks.current());
    EXPECT_EQ(snacks.queued(), 0) << "no message of the account waits for its turn";
}

// No code is set here, so the popups are cleared by the sign-out itself, without a lock having
// hidden them first.
TEST_F(LockGateTest, ASignOutFromElsewhereClosesEverythingTheAccountHadOpen) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice_revoked"));
    Root &root = rootOf(alice);
    root.app.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root.app));
    auto *menu = new Menu(&root.app, QStringList{QStringLiteral("Ответить"), QStringLiteral("Переслать")});
    menu->present();
    auto *sheet = new BottomSheet(&root.app);
    sheet->addRow(Icon(), QStringLiteral("Файл"));
    sheet->present();
    auto *dialog = new Dialog(&root.app, QStringLiteral("Открытый диалог"), {}, {QStringLiteral("Готово")});
    dialog->present();
    // Guarded pointers, because the sign-out may delete these layers before they are checked.
    const QList<QPointer<ModalLayer>> layers{menu, sheet, dialog};
    SnackBarHost &snacks = SnackBarHost::of(root.app);
    snacks.show(QStringLiteral("Ссылка скопирована"));
    snacks.show(QStringLiteral("Файл сохранён"));
    // The dialog is on top: its button takes the pointer.
    QWidget &done = *dialog->action(0);
    done.setToolTip(QStringLiteral("Закрыть диалог"));
    QTest::mouseMove(&root.app, QPoint(1, 1));
    QTest::mouseMove(&done, done.rect().center());
    ASSERT_TRUE(spinUntil([&] { return root.app.findChild<TooltipBubble *>() != nullptr; }, 5000));
    // The second message is still queued and has no widget in sight, so the two messages add one
    // to the count.
    ASSERT_EQ(popupsInSight(root).size(), 5) << "three layers, the snack bar and the tooltip";

    control(QStringLiteral("/control/sessions/revoke"), Json{{"userId", alice.me()->user.id}});
    ASSERT_TRUE(spinUntil([&] { return root.app.shown() == AuthStatus::loggedOut; }));
    QApplication::processEvents();
    EXPECT_TRUE(popupsInSight(root).isEmpty()) << "nothing of the account over the sign-in screen";
    for (const QPointer<ModalLayer> &layer : layers) {
        EXPECT_TRUE(!layer || layer->isFinished());
    }
    EXPECT_FALSE(snacks.current());
    EXPECT_EQ(snacks.queued(), 0);
}

// A picker of the account, open when the lock comes or opened under it.
TEST_F(LockGateTest, LockingClosesTheFilePickersAsACancel) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice_picker"));
    Root &root = rootOf(alice);
    runSync(root.lock.setCode(kCode));
    // The outer optional stays empty until the flow has ended; the inner one is empty for a cancel
    // and holds the path otherwise. The lambda captures nothing, so the coroutine does not depend
    // on the closure. `out` is a reference, however, so the variable passed in has to outlive the
    // flow.
    const auto pick = [](QWidget *parent, std::optional<std::optional<QString>> &out) -> QCoro::Task<void> {
        out = co_await chosenInDialog(QPointer<QFileDialog>(new QFileDialog(parent)));
    };
    // A file dialog is a window of its own, which popupsInSight() skips, so it is looked for among
    // the top-level widgets.
    const auto pickerShown = [] {
        const QWidgetList windows = QApplication::topLevelWidgets();
        return std::any_of(windows.cbegin(), windows.cend(),
                           [](QWidget *w) { return qobject_cast<QFileDialog *>(w) && w->isVisible(); });
    };
    std::optional<std::optional<QString>> before;
    startDetached(pick(root.app.home(), before), QStringLiteral("выбор файла"));
    ASSERT_TRUE(spinUntil(pickerShown));

    root.lock.lockNow();
    ASSERT_TRUE(spinUntil([&] { return before.has_value(); }));
    // has_value() was true, so the flow has ended; the dereferenced inner optional must be empty,
    // which means no file was chosen.
    EXPECT_FALSE(*before) << "the flow ends as a cancel: nothing goes on to be sent";
    EXPECT_FALSE(pickerShown());

    std::optional<std::optional<QString>> under;
    startDetached(pick(root.app.home(), under), QStringLiteral("выбор файла"));
    // The lock is still shut here: the second flow has to end by itself, without waiting for the
    // code, or its caller would hang.
    ASSERT_TRUE(spinUntil([&] { return under.has_value(); }));
    EXPECT_FALSE(*under);
    EXPECT_FALSE(pickerShown());
    unlock(root);
    EXPECT_FALSE(pickerShown()) << "nothing comes back";
}

TEST_F(LockGateTest, EscapeWhileLockedClosesNoPage) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice_escape"));
    Root &root = rootOf(alice);
    runSync(root.lock.setCode(kCode));
    auto *input = new QLineEdit();
    root.app.navigator().push(new EscapeClosesPage(root.app.navigator(), input));
    input->setFocus();
    // The home route counts as one, so the pushed page makes the depth 2, and a page closed by
    // Escape would bring it back to 1.
    ASSERT_EQ(root.app.navigator().depth(), 2);
    root.lock.lockNow();
    LockScreen &screen = screenOf(root);
    QTest::keyClick(screen.field()->input(), Qt::Key_Escape);
    // The first Escape went to the lock field by name; this one goes to whatever has the focus
    // now, in case the first one moved it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(root.app.navigator().depth(), 2);
    unlock(root);
    EXPECT_TRUE(input->hasFocus()) << "the focus is back where it was";
    // The same key closes the page once the lock is open, so it was the lock that held it back
    // before and not a page deaf to Escape.
    QTest::keyClick(input, Qt::Key_Escape);
    EXPECT_EQ(root.app.navigator().depth(), 1);
}

TEST_F(LockGateTest, TheSignInScreenIsNeverCoveredButTheAppIsAtOnceAfterSignIn) {
    ClientSlot &s = slot();
    TazuClient &client = open(s);
    Root root(client);
    runSync(root.lock.setCode(kCode));
    // Nobody has signed in on this client yet, so restoring ends at the sign-in screen. It runs
    // detached, and the test waits for its effect.
    startDetached(client.restore(), QStringLiteral("вход"));
    ASSERT_TRUE(spinUntil([&] { return root.app.shown() == AuthStatus::loggedOut; }));
    root.lock.lockNow();
    ASSERT_TRUE(root.lock.locked());
    // The lock is shut and yet the gate shows no lock page: what it shows depends on the sign-in
    // state as well as on the lock.
    EXPECT_FALSE(gateOf(root).showsLock());
    EXPECT_TRUE(root.app.home()->isVisible());

    runSync(client.registerAccount(url(), QStringLiteral("carol_lock"), QStringLiteral("Кэрол"),
                                   QStringLiteral("carol-password")));
    ASSERT_TRUE(spinUntil([&] { return root.app.shown() == AuthStatus::loggedIn; }));
    // There was no second lockNow(): the lock shut on the sign-in screen still holds, and the gate
    // applies it as soon as the app appears.
    EXPECT_TRUE(gateOf(root).showsLock());
    EXPECT_FALSE(root.app.home()->isVisible());
    unlock(root);
    EXPECT_TRUE(root.app.home()->isVisible());
}

TEST_F(LockGateTest, AForgottenCodeSignsOutAndTurnsTheLockOff) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice_forgot"));
    Root &root = rootOf(alice);
    runSync(root.lock.setCode(kCode));
    root.lock.lockNow();
    const qint64 since = nextSeq();
    LockScreen &screen = screenOf(root);

    QTest::mouseClick(screen.forgotButton(), Qt::LeftButton);
    auto *dialog = screen.findChild<Dialog *>();
    ASSERT_TRUE(dialog) << "the dialog stands on the lock page";
    EXPECT_TRUE(dialog->isVisible());
    QTest::mouseClick(dialog->action(0), Qt::LeftButton);
    // Backing out should change nothing, and there is no event to wait for, so a short pause gives
    // a mistaken sign-out the time to show.
    spinFor(50);
    EXPECT_TRUE(root.lock.locked());
    EXPECT_TRUE(root.lock.hasCode());
    EXPECT_EQ(alice.status(), AuthStatus::loggedIn);

    QTest::mouseClick(screen.forgotButton(), Qt::LeftButton);
    Dialog *again = nullptr;
    // The dismissed dialog may still be a child of the lock page, so finished ones are passed
    // over. With one finished and one open, `again` stays null at the first and takes the second,
    // whichever order they come in.
    for (Dialog *d : screen.findChildren<Dialog *>()) {
        again = d->isFinished() ? again : d;
    }
    ASSERT_TRUE(again);
    EXPECT_EQ(again->action(1)->text(), QStringLiteral("Выйти из аккаунта"));
    QTest::mouseClick(again->action(1), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return alice.status() == AuthStatus::loggedOut; }));
    // Waited for separately, because the code may be removed a little after the status has
    // changed.
    ASSERT_TRUE(spinUntil([&] { return !root.lock.hasCode(); }));
    EXPECT_FALSE(root.lock.locked());
    // Exactly one request: the dialog that was backed out of sent none, and the confirmed one did
    // not send it twice.
    EXPECT_EQ(count(log(since), QStringLiteral("POST"), QStringLiteral("/api/auth/logout")), 1);
}

TEST_F(LockGateTest, AProgramStartedWithACodeStartsLockedAndTheListsButtonLocksItAgain) {
    ClientSlot &s = slot();
    (void)registered(s, QStringLiteral("dave_lock"));
    {
        // Stores a code through a lock of its own, with no window involved. The block ends before
        // close(s), so `first` is gone before the client whose prefs it was given.
        AppLifecycle lifecycle;
        AppLock first(s.client->prefs(), lifecycle, AppLock::wallClock, createBiometricAdapter());
        runSync(first.setCode(kCode));
    }
    close(s);
    TazuClient &client = open(s, true);
    Root root(client);
    ASSERT_TRUE(spinUntil([&] { return root.app.shown() == AuthStatus::loggedIn; }));
    // Nothing here calls lockNow(), and `first` no longer exists, so the lock page can come from
    // the stored code alone.
    EXPECT_TRUE(gateOf(root).showsLock());
    unlock(root);
    // The button is found by its object name, so renaming it in the app breaks this lookup.
    auto *button = root.app.home()->findChild<QWidget *>(QStringLiteral("lockButton"));
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->toolTip(), QStringLiteral("Заблокировать Tazu"));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(root.lock.locked());
    EXPECT_TRUE(gateOf(root).showsLock());
}

} // namespace
} // namespace tazu::test
