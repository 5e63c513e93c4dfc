// The application root: which screen each sign-in state shows, the theme
// change, the route wrappers and Escape.

#include "root_fixture.h"

#include "app/look/appearance.h"
#include "app/prefs.h"
#include "app/state/e2e_model.h"
#include "app/ui/auth/auth_screen.h"
#include "app/ui/call/call_layer.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/segmented_button.h"
#include "app/ui/kit/text_field.h"
#include "app/ui/lock/lock_gate.h"
#include "app/ui/nav/escape_closes_top.h"
#include "app/ui/root/home_controller.h"
#include "app/ui/root/home_shell.h"
#include "app/ui/root/navigator.h"
#include "app/ui/root/screen_fit.h"
#include "app/ui/root/splash.h"
#include "util/detached.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QVariantAnimation>

namespace tazu::test {
namespace {

using RootTest = ClientWorld;

// A page that refuses to close while `keep` holds.
class Guarded final : public QLineEdit {
public:
    bool keep = true;
    int asked = 0;

protected:
    // Ignoring the event makes QWidget::close() return false and leaves the widget open. The
    // attempt is counted before the decision, so a test can tell a refused close from one that was
    // never tried.
    void closeEvent(QCloseEvent *event) override {
        ++asked;
        if (keep) {
            event->ignore();
        } else {
            event->accept();
        }
    }
};

// The home screens the root showed, in order.
QList<AuthStatus> follow(Root &root) {
    QList<AuthStatus> shown{*root.app.shown()};
    QObject::connect(&root.providers.client(), &TazuClient::changed, &root.app, [&root, &shown] {
        if (shown.last() != *root.app.shown()) {
            shown.append(*root.app.shown());
        }
    });
    return shown;
}

// Selects the second segment and emits the signal by hand, then checks that the screen has
// followed. The function returns void because the ASSERT macros need that; a failure ends this
// helper, not the calling test.
void chooseRegistration(AuthScreen &screen) {
    auto *mode = screen.findChild<SegmentedButton *>(QStringLiteral("mode"));
    ASSERT_TRUE(mode);
    mode->setSelected(1);
    emit mode->selectedChanged(1);
    ASSERT_TRUE(screen.registering());
}

// Only clicks the button: registration goes on in the event loop, so the caller has to wait for
// loggedIn. The mode comes first, so that the fields are filled in on the registration form.
void signUp(AuthScreen &screen, const QString &username) {
    chooseRegistration(screen);
    screen.findChild<TextField *>(QStringLiteral("username"))->setText(username);
    screen.findChild<TextField *>(QStringLiteral("displayName"))->setText(QStringLiteral("Анна"));
    screen.findChild<TextField *>(QStringLiteral("password"))->setText(QStringLiteral("correct horse"));
    screen.findChild<TextField *>(QStringLiteral("password2"))->setText(QStringLiteral("correct horse"));
    screen.findChild<Button *>(QStringLiteral("submit"))->click();
}

TEST_F(RootTest, WithoutSessionTheSplashComesFirstThenTheSignInScreen) {
    ClientSlot &s = slot();
    TazuClient &client = open(s);
    Root root(client);
    // Nothing has called restore() yet, so the client is still at starting and the splash can be
    // checked without a race.
    EXPECT_EQ(root.app.shown(), AuthStatus::starting);
    EXPECT_TRUE(qobject_cast<Splash *>(root.app.home()));
    EXPECT_EQ(root.app.windowTitle(), QStringLiteral("Tazu"));

    startDetached(client.restore(), QStringLiteral("вход"));
    ASSERT_TRUE(spinUntil([&] { return root.app.shown() == AuthStatus::loggedOut; }));
    EXPECT_TRUE(qobject_cast<AuthScreen *>(root.app.home()));
    // A change of sign-in state replaces the home route; a depth of 2 would mean that the old
    // screen was still underneath.
    EXPECT_EQ(root.app.navigator().depth(), 1);
}

TEST_F(RootTest, SignInShowsTheHomeShellAndARestartLandsThereDirectly) {
    ClientSlot &s = slot();
    // The address goes into the settings file before the client is opened on it, so the sign-up
    // below reaches the test server without typing one.
    Prefs(std::make_unique<QSettings>(s.settingsPath, QSettings::IniFormat)).setServer(url());
    {
        // With true no restore() call is needed here: the client leaves the starting state by
        // itself.
        TazuClient &client = open(s, true);
        Root root(client);
        ASSERT_TRUE(spinUntil([&] { return root.app.shown() == AuthStatus::loggedOut; }));
        auto *screen = qobject_cast<AuthScreen *>(root.app.home());
        ASSERT_TRUE(screen);
        signUp(*screen, QStringLiteral("alice_1"));
        ASSERT_TRUE(spinUntil([&] { return root.app.shown() == AuthStatus::loggedIn; }));
        auto *home = qobject_cast<HomeShell *>(root.app.home());
        ASSERT_TRUE(home);
        EXPECT_FALSE(home->controller().canPop()) << "the chat list alone";
        EXPECT_EQ(home->appTitle(), QStringLiteral("Tazu"));
        // Signing in is not the end of the set-up; waiting for the encryption state lets it finish
        // before the client is closed for the restart.
        ASSERT_TRUE(spinUntil([&] { return client.e2e().ready(); }));
    }
    // The inner scope has already destroyed the root window, which works on this client, so
    // nothing on screen still uses it when it closes.
    close(s);

    // Opened without the flag, the client stays at starting until restore() is called below.
    TazuClient &client = open(s);
    Root root(client);
    const QList<AuthStatus> shown = follow(root);
    startDetached(client.restore(), QStringLiteral("вход"));
    ASSERT_TRUE(spinUntil([&] { return root.app.shown() == AuthStatus::loggedIn; }));
    EXPECT_EQ(shown, (QList<AuthStatus>{AuthStatus::starting, AuthStatus::loggedIn})) << "never the sign-in screen";
    EXPECT_TRUE(qobject_cast<HomeShell *>(root.app.home()));
}

TEST_F(RootTest, TheWindowOpensWithinTheScreenAndTheSignInButtonShowsWhole) {
    EXPECT_EQ(TazuApp::initialSize(QSize(1920, 1080)), TazuApp::kInitialSize);
    // The height leaves 40 px of the screen free: 768 - 40 = 728. The width of 960 fits and stays
    // as it is.
    const QSize small = TazuApp::initialSize(QSize(1366, 768));
    EXPECT_EQ(small, QSize(960, 728));

    ClientSlot &s = slot();
    TazuClient &client = open(s);
    Root root(client);
    // The machine's own screen may have any size, so the opening size is compared with its free
    // area and not with fixed numbers.
    const QRect free = root.app.screen()->availableGeometry();
    EXPECT_LE(root.app.width(), free.width());
    EXPECT_LE(root.app.height(), free.height());
    startDetached(client.restore(), QStringLiteral("вход"));
    ASSERT_TRUE(spinUntil([&] { return root.app.shown() == AuthStatus::loggedOut; }));
    // The laptop size is set by hand, so that the button is checked at 728 px of height even on a
    // larger screen.
    root.app.resize(small);
    auto *screen = qobject_cast<AuthScreen *>(root.app.home());
    ASSERT_TRUE(screen);
    spinFor(50);
    auto *submit = screen->findChild<Button *>(QStringLiteral("submit"));
    ASSERT_TRUE(submit);
    // The button sits deep inside the layout, so its rectangle is mapped to window coordinates
    // before the comparison.
    const QRect button(submit->mapTo(&root.app, QPoint(0, 0)), submit->size());
    EXPECT_TRUE(root.app.rect().contains(button)) << button.y() << "+" << button.height();
}

TEST_F(RootTest, OnLaptopScreensWithAFrameTheWholeRegistrationFormShows) {
    ClientSlot &s = slot();
    TazuClient &client = open(s);
    Root root(client);
    startDetached(client.restore(), QStringLiteral("вход"));
    ASSERT_TRUE(spinUntil([&] { return root.app.shown() == AuthStatus::loggedOut; }));
    auto *screen = qobject_cast<AuthScreen *>(root.app.home());
    ASSERT_TRUE(screen);
    chooseRegistration(*screen);
    auto *scroll = screen->findChild<QScrollArea *>();
    auto *submit = screen->findChild<Button *>(QStringLiteral("submit"));
    auto *server = screen->findChild<Button *>(QStringLiteral("serverLine"));
    ASSERT_TRUE(scroll && submit && server);
    // Free areas are 736 and 688 px high. With the 40 px margin the opening heights are 696 and
    // 648; the 38 px of the normal frame fit beside them, while the tall frame takes 47 px and
    // cuts them to 736 - 47 = 689 and 688 - 47 = 641. The last case is therefore the tightest.
    const struct {
        const char *what;
        QRect screen;
        QMargins frame;
    } cases[] = {
        {"1366x768, title bar", kLaptop, kTitled},
        {"1366x768, tall title bar", kLaptop, kTallTitle},
        {"1280x720, title bar", kSmallLaptop, kTitled},
        {"1280x720, tall title bar", kSmallLaptop, kTallTitle},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        root.app.resize(framedOn(c.screen, c.frame));
        // Each round lays out the level the one before asked for: the form, its page, the scroll area.
        for (int round = 0; round < 8; ++round) {
            QCoreApplication::processEvents();
        }
        // A scroll bar maximum of 0 means that the content is no taller than the viewport. The
        // loop below also checks the two buttons themselves, because a layout that squeezes or
        // shifts them need not show up in the scroll range.
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "the column scrolls at " << root.app.height();
        for (QWidget *part : {static_cast<QWidget *>(submit), static_cast<QWidget *>(server)}) {
            const QRect shown(part->mapTo(scroll->viewport(), QPoint(0, 0)), part->size());
            EXPECT_TRUE(scroll->viewport()->rect().contains(shown)) << shown.y() << "+" << shown.height();
        }
    }
}

TEST(WindowFitTest, TheFrameStaysWithinTheScreensFreeArea) {
    const QRect laptop = kLaptop;
    const QMargins titled = kTitled;
    struct Case {
        const char *what;
        QRect current;
        QMargins frame;
        QRect available;
        QRect expected;
    };
    // The expected rectangles leave out the frame; the available ones must hold it. The opening
    // height of 696 plus 38 px of frame is 734, so it fits into 736 and only moves to (1, 37).
    // With the tall title 696 + 47 = 743 is too much, and the height drops to 689. The low window
    // ends up at y = 736 - 600 - 1 = 135, the one on the right at x = 1366 - 960 - 1 = 405, and
    // the one under the top panel at y = 28 + 37 = 65.
    const Case cases[] = {
        {"a big screen leaves the window alone", QRect(100, 60, 960, 880), titled, QRect(0, 0, 1920, 1080),
         QRect(100, 60, 960, 880)},
        {"the opening size on a laptop moves in under the title bar",
         QRect(QPoint(0, 0), TazuApp::initialSize(laptop.size())), titled, laptop, QRect(1, 37, 960, 696)},
        {"a title bar taller than the opening size left room for takes its height",
         QRect(QPoint(0, 0), TazuApp::initialSize(laptop.size())), kTallTitle, laptop, QRect(2, 45, 960, 689)},
        {"a window placed low moves up", QRect(200, 300, 960, 600), titled, laptop, QRect(200, 135, 960, 600)},
        {"a window past the right edge moves left", QRect(900, 100, 960, 600), titled, laptop,
         QRect(405, 100, 960, 600)},
        {"a panel on top pushes it down", QRect(0, 0, 960, 600), titled, QRect(0, 28, 1366, 740),
         QRect(1, 65, 960, 600)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QRect window = fitToScreen(c.current, c.frame, c.available);
        EXPECT_EQ(window, c.expected);
        // Holds for every case whatever the expected numbers: the window with its frame lies
        // inside the free area.
        EXPECT_TRUE(c.available.contains(window.marginsAdded(c.frame)));
    }
}

TEST_F(RootTest, OnALaptopScreenWithAFrameTheRegistrationErrorScrollsIntoView) {
    ClientSlot &s = slot();
    TazuClient &client = open(s);
    Root root(client);
    startDetached(client.restore(), QStringLiteral("вход"));
    ASSERT_TRUE(spinUntil([&] { return root.app.shown() == AuthStatus::loggedOut; }));
    root.app.resize(framedOn(kLaptop, kTallTitle));
    auto *screen = qobject_cast<AuthScreen *>(root.app.home());
    ASSERT_TRUE(screen);
    chooseRegistration(*screen);
    // This short name, with the other fields left empty, brings up an error on the spot, so no
    // server answer has to be awaited.
    screen->findChild<TextField *>(QStringLiteral("username"))->setText(QStringLiteral("ab"));
    auto *password2 = screen->findChild<TextField *>(QStringLiteral("password2"));
    password2->setFocus();
    spinFor(50);
    // Return goes to the inner line edit of the last password field, the way a user submits the
    // form without touching the button.
    QTest::keyClick(password2->input(), Qt::Key_Return);
    ASSERT_TRUE(screen->error().has_value());

    auto *error = screen->findChild<QWidget *>(QStringLiteral("error"));
    auto *scroll = screen->findChild<QScrollArea *>();
    ASSERT_TRUE(error && scroll);
    // Scrolling may come after the layout has made room for the error, hence the wait. The height
    // check keeps an error that has no room yet from passing as visible.
    EXPECT_TRUE(spinUntil([&] {
        const QRect shown(error->mapTo(scroll->viewport(), QPoint(0, 0)), error->size());
        return error->height() > 0 && scroll->viewport()->rect().contains(shown);
    })) << "Enter seems to do nothing while the error sits below the visible area";
}

TEST_F(RootTest, EveryRouteIsWrappedOutermostFirst) {
    TazuClient &client = open(slot());
    Root root(client);
    // The chain runs from the navigator's top route through the call layer, the lock gate and the
    // Escape handler to the page. The order matters: the call layer lies outside the lock, while
    // Escape handling lies inside it. home() returns the innermost page, not its wrappers.
    QWidget *route = root.app.navigator().top();
    auto *layer = qobject_cast<CallLayer *>(route);
    ASSERT_TRUE(layer);
    auto *gate = qobject_cast<LockGate *>(layer->child());
    ASSERT_TRUE(gate);
    auto *escape = qobject_cast<EscapeClosesTop *>(gate->child());
    ASSERT_TRUE(escape);
    EXPECT_EQ(escape->child(), root.app.home());
}

TEST_F(RootTest, EscapeClosesTheTopRouteButNeverTheHomeScreen) {
    TazuClient &client = open(slot());
    Root root(client);
    // Keyboard focus only takes effect in an active window, so the setFocus() calls below depend
    // on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root.app));
    auto *page = new QLineEdit();
    root.app.navigator().push(page);
    ASSERT_EQ(root.app.navigator().depth(), 2);
    page->setFocus();
    QTest::keyClick(page, Qt::Key_Escape);
    EXPECT_EQ(root.app.navigator().depth(), 1);

    // A route that guards its closing keeps itself.
    auto *guarded = new Guarded();
    root.app.navigator().push(guarded);
    guarded->setFocus();
    QTest::keyClick(guarded, Qt::Key_Escape);
    EXPECT_EQ(root.app.navigator().depth(), 2);
    // Exactly one close request per key press: the route is asked, refuses and stays on the stack.
    EXPECT_EQ(guarded->asked, 1);
    guarded->keep = false;
    QTest::keyClick(guarded, Qt::Key_Escape);
    EXPECT_EQ(root.app.navigator().depth(), 1);

    // The same kind of widget that Escape closed as a pushed route must survive as the home
    // screen, so the difference lies in its place and not in the widget.
    auto *home = new QLineEdit();
    root.app.navigator().setHome(home);
    home->setFocus();
    QTest::keyClick(home, Qt::Key_Escape);
    EXPECT_EQ(root.app.navigator().depth(), 1);
}

TEST_F(RootTest, ThemeModeChangeFadesOverTwoHundredMilliseconds) {
    TazuClient &client = open(slot());
    Root root(client);
    const Appearance &appearance = root.providers.appearance();
    client.setThemeMode(ThemeMode::light);
    // Lets any fade into the light theme run out, so that the next change starts from a settled
    // state.
    spinFor(300);
    ASSERT_EQ(root.app.theme().current(), appearance.lightData());

    client.setThemeMode(ThemeMode::dark);
    // target() jumps to the new theme at once, while current() passes through the mixed values in
    // between.
    EXPECT_EQ(root.app.theme().target(), appearance.darkData()) << "at once";
    // Held halfway, whatever the machine's speed.
    auto *fade = root.app.theme().findChild<QVariantAnimation *>();
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->duration(), 200);
    // Puts the animation at 100 of its 200 ms. No events are processed before the two checks
    // below, so current() has to be a mixture that equals neither theme.
    fade->setCurrentTime(100);
    EXPECT_NE(root.app.theme().current(), appearance.darkData()) << "still fading";
    EXPECT_NE(root.app.theme().current(), appearance.lightData());
    EXPECT_TRUE(spinUntil([&] { return root.app.theme().current() == appearance.darkData(); }));
}

TEST_F(RootTest, ASetPasscodeHidesTheSignedInContent) {
    ClientSlot &s = slot();
    (void)registered(s, QStringLiteral("alice"));
    // The value is never matched against a passcode here; it is enough that one is stored.
    s.client->prefs().setLockHash(QStringLiteral("hash"));
    // Closing and reopening makes the lock come from the saved settings, as after a restart of the
    // program.
    close(s);
    TazuClient &client = open(s, true);
    Root root(client);
    ASSERT_TRUE(spinUntil([&] { return root.app.shown() == AuthStatus::loggedIn; }));
    auto *gate = root.app.findChild<LockGate *>();
    ASSERT_TRUE(gate);
    EXPECT_TRUE(gate->showsLock());
    // The signed-in home has been built behind the lock, as shown() says loggedIn, but it must not
    // be visible.
    EXPECT_FALSE(root.app.home()->isVisible());
}

} // namespace
} // namespace tazu::test
