// The lock gate over the whole window of a signed-in client against the
// stand-in: what locking covers and keeps, the sign-in screen, the way out
// for a forgotten code, and a program started with a code stored.

#include "ui/chat_page/chat_page_world.h"

#include "app/lock/app_lock.h"
#include "app/ui/chat/message_feed_view.h"
#include "app/ui/home/escape_closes_page.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/text_field.h"
#include "app/ui/lock/lock_gate.h"
#include "app/ui/lock/lock_screen.h"
#include "app/ui/root/navigator.h"
#include "support/run_sync.h"
#include "util/detached.h"

#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QShortcut>

namespace tazu::test {
namespace {

const QString kCode = QStringLiteral("2468");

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
    // Types the code on the lock screen and waits for the lock to open.
    static void unlock(Root &root, const QString &code = kCode) {
        LockScreen &screen = screenOf(root);
        screen.field()->input()->insert(code);
        QTest::keyClick(screen.field()->input(), Qt::Key_Return);
        ASSERT_TRUE(spinUntil([&] { return !root.lock.locked(); }));
        QApplication::processEvents();
    }
};

TEST_F(LockGateTest, LockingCoversTheAppAndUnlockingBringsItBackAsItWas) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice_lock"));
    TazuClient &bob = ready(slot(), QStringLiteral("bob_lock"));
    const qint64 chatId = direct(alice, bob);
    Root &root = rootOf(alice);
    runSync(root.lock.setCode(kCode));
    root.app.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root.app)) << "shortcuts need the active window";
    ChatView &page = openChat(root, chatId);
    for (int i = 0; i < 40; ++i) {
        post(bob, chatId, QStringLiteral("сообщение %1").arg(i));
    }
    ASSERT_TRUE(spinUntil([&] { return alice.chats().thread(chatId).messages.size() >= 40; }));
    const QPointer<ChatView> kept(&page);
    ComposerField &field = fieldOf(page);
    field.setFocus();
    typeText(field, QStringLiteral("черновик"));
    QScrollBar &scroll = *page.feed().verticalScrollBar();
    ASSERT_TRUE(spinUntil([&] { return scroll.maximum() > 200; }));
    scroll.setValue(scroll.maximum() / 2);
    const int position = scroll.value();
    auto *dialog = new Dialog(root.app.window(), QStringLiteral("Открытый диалог"), {}, {QStringLiteral("Готово")});
    dialog->present();
    const QPointer<Dialog> keptDialog(dialog);
    int shortcuts = 0;
    auto *shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+K")), &page);
    QObject::connect(shortcut, &QShortcut::activated, [&shortcuts] { ++shortcuts; });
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
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(screen.isAncestorOf(QApplication::focusWidget())) << "Tab stays on the lock page";
    }
    EXPECT_EQ(shortcuts, 1);
    EXPECT_EQ(field.toPlainText(), QStringLiteral("черновик"));
    EXPECT_TRUE(keptDialog) << "Escape did not reach the dialog";
    const double at = spinner->value();
    spinFor(150);
    EXPECT_EQ(spinner->value(), at) << "the app's animations hold still";

    screen.field()->setText({});
    unlock(root);
    EXPECT_FALSE(gate.lockScreen());
    ASSERT_TRUE(kept);
    EXPECT_EQ(qobject_cast<ChatView *>(shellOf(root).detail()), kept.data()) << "the same chat";
    EXPECT_TRUE(page.isVisible());
    EXPECT_EQ(field.toPlainText(), QStringLiteral("черновик"));
    EXPECT_EQ(scroll.value(), position);
    ASSERT_TRUE(keptDialog);
    EXPECT_TRUE(dialog->isVisible()) << "the dialog is back";
    EXPECT_TRUE(spinUntil([&] { return spinner->value() != at; }, 5000)) << "animations move again";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(shortcuts, 2);
}

TEST_F(LockGateTest, EscapeWhileLockedClosesNoPage) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice_escape"));
    Root &root = rootOf(alice);
    runSync(root.lock.setCode(kCode));
    auto *input = new QLineEdit();
    root.app.navigator().push(new EscapeClosesPage(root.app.navigator(), input));
    input->setFocus();
    ASSERT_EQ(root.app.navigator().depth(), 2);
    root.lock.lockNow();
    LockScreen &screen = screenOf(root);
    QTest::keyClick(screen.field()->input(), Qt::Key_Escape);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(root.app.navigator().depth(), 2);
    unlock(root);
    EXPECT_TRUE(input->hasFocus()) << "the focus is back where it was";
    QTest::keyClick(input, Qt::Key_Escape);
    EXPECT_EQ(root.app.navigator().depth(), 1);
}

TEST_F(LockGateTest, TheSignInScreenIsNeverCoveredButTheAppIsAtOnceAfterSignIn) {
    ClientSlot &s = slot();
    TazuClient &client = open(s);
    Root root(client);
    runSync(root.lock.setCode(kCode));
    startDetached(client.restore(), QStringLiteral("вход"));
    ASSERT_TRUE(spinUntil([&] { return root.app.shown() == AuthStatus::loggedOut; }));
    root.lock.lockNow();
    ASSERT_TRUE(root.lock.locked());
    EXPECT_FALSE(gateOf(root).showsLock());
    EXPECT_TRUE(root.app.home()->isVisible());

    runSync(client.registerAccount(url(), QStringLiteral("carol_lock"), QStringLiteral("Кэрол"),
                                   QStringLiteral("carol-password")));
    ASSERT_TRUE(spinUntil([&] { return root.app.shown() == AuthStatus::loggedIn; }));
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
    spinFor(50);
    EXPECT_TRUE(root.lock.locked());
    EXPECT_TRUE(root.lock.hasCode());
    EXPECT_EQ(alice.status(), AuthStatus::loggedIn);

    QTest::mouseClick(screen.forgotButton(), Qt::LeftButton);
    Dialog *again = nullptr;
    for (Dialog *d : screen.findChildren<Dialog *>()) {
        again = d->isFinished() ? again : d;
    }
    ASSERT_TRUE(again);
    EXPECT_EQ(again->action(1)->text(), QStringLiteral("Выйти из аккаунта"));
    QTest::mouseClick(again->action(1), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return alice.status() == AuthStatus::loggedOut; }));
    ASSERT_TRUE(spinUntil([&] { return !root.lock.hasCode(); }));
    EXPECT_FALSE(root.lock.locked());
    EXPECT_EQ(count(log(since), QStringLiteral("POST"), QStringLiteral("/api/auth/logout")), 1);
}

TEST_F(LockGateTest, AProgramStartedWithACodeStartsLockedAndTheListsButtonLocksItAgain) {
    ClientSlot &s = slot();
    (void)registered(s, QStringLiteral("dave_lock"));
    {
        AppLifecycle lifecycle;
        AppLock first(s.client->prefs(), lifecycle, AppLock::wallClock, createBiometricAdapter());
        runSync(first.setCode(kCode));
    }
    close(s);
    TazuClient &client = open(s, true);
    Root root(client);
    ASSERT_TRUE(spinUntil([&] { return root.app.shown() == AuthStatus::loggedIn; }));
    EXPECT_TRUE(gateOf(root).showsLock());
    unlock(root);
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
