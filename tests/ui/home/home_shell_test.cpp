// The home shell in a real window over a signed-in client: layouts, page
// switches, the list strip, bottom tabs, back and Escape, the visible chat,
// the lifecycle, the unread title and notification taps.

#include "home_world.h"

#include "app/app_lifecycle.h"
#include "app/data/qstring_print.h"
#include "app/look/appearance.h"
#include "app/prefs.h"
#include "app/ui/home/bottom_tabs.h"
#include "app/ui/home/drag_strip.h"
#include "app/ui/home/drawer_host.h"
#include "app/ui/home/empty_detail.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/icon_button.h"
#include "app/ui/nav/escape_closes_page.h"
#include "app/ui/root/home_controller.h"
#include "app/ui/root/navigator.h"
#include "app/ui/shell/desktop_shell.h"
#include "support/run_sync.h"

#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QVariantAnimation>
#include <qpa/qwindowsysteminterface.h>

namespace tazu::test {
namespace {

using HomeShellTest = HomeWorld;
using namespace std::chrono_literals;

double opacityOf(QWidget *widget) {
    // A widget without the effect counts as opaque, so a check after a fade holds whether the
    // effect was removed or left at 1.
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

QVariantAnimation &switchOf(HomeShell &shell) {
    // The running switch, for tests that set its time by hand instead of waiting for it. The shell
    // must already own the animation, as neither lookup is checked for null.
    auto *animation = shell.findChild<Animation *>(QStringLiteral("pageSwitch"));
    return *animation->findChild<QVariantAnimation *>();
}

void flushDeletes() {
    // Carries out pending deleteLater() calls at once, so that a QPointer checked next tells
    // whether its widget was really given up.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(HomeShellTest, TwoPanesFromEightHundredTwentyAtAnyScale) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    HomeShell &shell = shellOf(root);
    // The limit is the same at both scales: 820 still has two panes and 819 has one, where the
    // list fills the whole shell and the empty detail is hidden.
    for (const double scale : {1.0, 1.25}) {
        root.providers.appearance().setUiScale(scale);
        resize(root, 820);
        EXPECT_TRUE(shell.wide()) << scale;
        EXPECT_EQ(shell.listSlot().width(), 300) << scale;
        EXPECT_TRUE(shell.findChild<EmptyDetail *>()->isVisible()) << scale;
        resize(root, 819);
        EXPECT_FALSE(shell.wide()) << scale;
        EXPECT_EQ(shell.listSlot().geometry(), shell.rect()) << scale;
        EXPECT_FALSE(shell.findChild<EmptyDetail *>()->isVisible()) << scale;
    }
}

TEST_F(HomeShellTest, EqualPagesKeepTheirScreenAndANewChatCrossFades) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    HomeShell &shell = shellOf(root);
    resize(root, 1000);
    HomeController &pages = shell.controller();
    pages.open(ChatPage{1});
    ASSERT_TRUE(shell.detail());
    // A QPointer turns null when its widget is deleted, which is how the test later sees that the
    // old screen is gone.
    const QPointer<QWidget> first = shell.detail();
    pages.open(ChatPage{1}, true);
    EXPECT_EQ(shell.detail(), first) << "an equal value keeps the screen";

    pages.open(ChatPage{2}, true);
    const QPointer<QWidget> second = shell.detail();
    ASSERT_NE(second, first);
    QVariantAnimation &fade = switchOf(shell);
    // The fade lasts 180 ms, so at 90 both screens are half opaque: the new one comes in while the
    // old one goes out.
    fade.setCurrentTime(90);
    EXPECT_NEAR(opacityOf(second), 0.5, 0.02);
    EXPECT_NEAR(opacityOf(first), 0.5, 0.02);
    fade.setCurrentTime(180);
    flushDeletes();
    EXPECT_FALSE(first) << "the old screen goes once the fade ends";
    EXPECT_EQ(opacityOf(second), 1.0);

    // The switch is static and outlives this test's window, so it is turned off again below;
    // otherwise later tests would run without motion.
    Animation::setReducedMotion(true);
    pages.open(ChatPage{3}, true);
    flushDeletes();
    EXPECT_FALSE(second) << "without motion the change is instant";
    EXPECT_EQ(opacityOf(shell.detail()), 1.0);
    Animation::setReducedMotion(false);

    // With no page left there is no detail widget at all, and the empty pane takes its place.
    pages.home();
    EXPECT_FALSE(shell.detail());
    EXPECT_TRUE(shell.findChild<EmptyDetail *>()->isVisible());
}

TEST_F(HomeShellTest, NarrowSlidesPagesInOverTheList) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    HomeShell &shell = shellOf(root);
    resize(root, 600);
    shell.controller().open(ChatPage{1});
    QWidget *page = shell.detail();
    ASSERT_TRUE(page);
    // Half of the 220 ms slide. The full shift is 15 % of 600, which is 90 pixels, so at this
    // point the page and the list both stand 45 pixels to the right.
    switchOf(shell).setCurrentTime(110);
    EXPECT_NEAR(opacityOf(page), 0.5, 0.02);
    EXPECT_NEAR(page->x(), 0.15 * 600 / 2, 1.5) << "half way in from 15 % to the right";
    EXPECT_NEAR(shell.listSlot().x(), 0.15 * 600 / 2, 1.5) << "the list leaves to the right";
    switchOf(shell).setCurrentTime(220);
    EXPECT_EQ(page->geometry(), shell.rect());
    // The list is hidden only once the page covers it; during the slide both are on screen.
    EXPECT_FALSE(shell.listSlot().isVisible());
}

TEST_F(HomeShellTest, TheStripStoresTheWidthOnceAndADoubleClickForgetsIt) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    HomeShell &shell = shellOf(root);
    resize(root, 1000);
    auto *strip = shell.findChild<DragStrip *>();
    ASSERT_TRUE(strip && strip->isVisible());
    // The list is 320 wide here and the strip begins 4 pixels before its edge, so the press at x =
    // 4 below lands exactly on that edge.
    EXPECT_EQ(strip->x(), 320 - 4);
    QSignalSpy stored(&root.providers.appearance(), &Appearance::changed);

    // Every global position is counted from this point, so the drag doesn't depend on where the
    // strip stands by then.
    const QPoint start = strip->mapToGlobal(QPoint(4, 10));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(4, 10), start, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(strip, &press);
    // From 320, the steps ask for 420, 720 and 1120. The last two are over the limit of 1000 - 380
    // = 620, and the list stops there.
    for (const int dx : {100, 400, 800}) {
        QMouseEvent move(QEvent::MouseMove, QPointF(4 + dx, 10), start + QPoint(dx, 0), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(strip, &move);
    }
    EXPECT_EQ(shell.listWidth(), 620) << "held at W − 380";
    EXPECT_EQ(shell.listSlot().width(), 620);
    EXPECT_EQ(alice.prefs().listWidth(), std::nullopt) << "nothing stored while dragging";
    EXPECT_EQ(stored.size(), 0);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(804, 10), start + QPoint(800, 0), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    // Only the release writes the width, and with a single change signal for the whole drag.
    QCoreApplication::sendEvent(strip, &release);
    EXPECT_EQ(alice.prefs().listWidth(), 620.0);
    EXPECT_EQ(stored.size(), 1);
    EXPECT_EQ(shell.listWidth(), 620);

    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(4, 10), strip->mapToGlobal(QPoint(4, 10)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(strip, &twice);
    // The stored width is removed and not replaced by a number, so the list goes back to its
    // default of 320.
    EXPECT_EQ(alice.prefs().listWidth(), std::nullopt);
    EXPECT_EQ(shell.listWidth(), 320);
}

TEST_F(HomeShellTest, BottomTabsShowOnTheListMyProfileAndSettings) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    HomeShell &shell = shellOf(root);
    resize(root, 600, 800);
    BottomTabs &tabs = shell.tabs();
    EXPECT_FALSE(tabs.isVisible()) << "off by default";
    root.providers.appearance().setBottomTabs(true);
    const qint64 me = idOf(alice);
    // Each pair holds a page, or nullopt for the bare list, and the tab it selects, or nullopt
    // where the bar must be hidden. A profile shows the bar only when it is the user's own, hence
    // both me and me + 1.
    const QList<std::pair<std::optional<HomePage>, std::optional<int>>> cases = {
        {std::nullopt, BottomTabs::chats},
        {ProfilePage{me}, BottomTabs::profile},
        {SettingsPage{}, BottomTabs::settings},
        {SettingsPage{SettingsSection::appearance}, BottomTabs::settings},
        {ChatPage{1}, std::nullopt},
        {ProfilePage{me + 1}, std::nullopt},
        {NewGroupPage{}, std::nullopt},
        {GroupInfoPage{1}, std::nullopt},
    };
    for (const auto &[page, tab] : cases) {
        if (page) {
            shell.controller().open(*page, true);
        } else {
            shell.controller().home();
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(tabs.isVisible(), tab.has_value()) << (page ? page->index() : -1);
        if (tab) {
            EXPECT_EQ(tabs.selected(), *tab);
            EXPECT_EQ(tabs.height(), 64);
            // The bar takes 64 of the 800 pixels, and the page or the list above it gets the
            // remaining 736.
            EXPECT_EQ(shell.detail() ? shell.detail()->height() : shell.listSlot().height(), 800 - 64);
        }
    }
    // A tab replaces the stack instead of adding to it: the group page left by the loop is gone
    // after the first tap, and the settings after the second.
    QTest::mouseClick(&tabs, Qt::LeftButton, {}, tabs.tabRect(BottomTabs::settings).center());
    EXPECT_EQ(shell.controller().pages(), QList<HomePage>{SettingsPage{}});
    QTest::mouseClick(&tabs, Qt::LeftButton, {}, tabs.tabRect(BottomTabs::profile).center());
    EXPECT_EQ(shell.controller().pages(), QList<HomePage>{ProfilePage{me}});
    QTest::mouseClick(&tabs, Qt::LeftButton, {}, tabs.tabRect(BottomTabs::chats).center());
    EXPECT_FALSE(shell.controller().canPop());
}

TEST_F(HomeShellTest, TheMouseBackButtonPopsOnePage) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    HomeShell &shell = shellOf(root);
    resize(root, 1000);
    shell.controller().open(ChatPage{1});
    shell.controller().open(ProfilePage{2});
    shell.controller().open(SafetyNumberPage{2});
    // Sent to the page itself, so going back has to work from over its content. The detail widget
    // is asked for again below, as the first step back put another page on show.
    QTest::mouseClick(shell.detail(), Qt::BackButton);
    EXPECT_EQ(shell.controller().pages(), (QList<HomePage>{ChatPage{1}, ProfilePage{2}}));
    QKeyEvent back(QEvent::KeyPress, Qt::Key_Back, Qt::NoModifier);
    QCoreApplication::sendEvent(shell.detail(), &back);
    EXPECT_EQ(shell.controller().pages(), QList<HomePage>{ChatPage{1}});
}

// One Escape event from the window system, repeated or not.
void escape(QWindow *window, QEvent::Type type, bool repeat) {
    // Goes in at the level of the window system, where the repeat flag of a held key can be set.
    // Synchronous delivery means the event has been handled when this returns.
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::SynchronousDelivery>(
        window, type, Qt::Key_Escape, Qt::NoModifier, QString(), repeat);
}

TEST_F(HomeShellTest, EscapeClosesWhatIsAboveTheShellAndNeverAPage) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    // Keyboard focus needs an active window, and the rest of the test depends on who holds the
    // focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root.app));
    HomeShell &shell = shellOf(root);
    resize(root, 1000);
    Navigator &routes = root.app.navigator();

    // Nothing above the shell: the key passes on and the page stays.
    shell.controller().open(ChatPage{1});
    auto *field = new QLineEdit(shell.detail());
    field->show();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(shell.controller().pages(), QList<HomePage>{ChatPage{1}});
    // The shell alone makes a depth of 1; each push below adds one.
    EXPECT_EQ(routes.depth(), 1);

    // A kit dialog over a full-window page closes alone.
    auto *under = new QLineEdit();
    routes.push(under);
    under->setFocus();
    auto *dialog = new Dialog(&root.app, QStringLiteral("Вопрос"), QString(), {QStringLiteral("Да")});
    // Closing may delete the dialog before the check, so a null pointer counts as closed just as
    // isFinished() does.
    QPointer<Dialog> alive(dialog);
    dialog->present();
    QCoreApplication::processEvents();
    // The key goes to whatever holds the focus, which must be the dialog or something in it by
    // now, or the page under it would get the key.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(!alive || alive->isFinished());
    EXPECT_EQ(routes.depth(), 2);

    // A page that holds the focus closes once, however long Escape is held.
    auto *edit = new QLineEdit();
    routes.push(new EscapeClosesPage(routes, edit));
    edit->setFocus();
    ASSERT_EQ(routes.depth(), 3);
    QWindow *window = root.app.windowHandle();
    escape(window, QEvent::KeyPress, false);
    // A held key arrives as pairs of release and press marked as repeats. By then the top page is
    // closed and another lies uncovered, so acting on the repeats would take the depth below 2.
    for (int i = 0; i < 5; ++i) {
        escape(window, QEvent::KeyRelease, true);
        escape(window, QEvent::KeyPress, true);
    }
    EXPECT_EQ(routes.depth(), 2) << "one page went, the one beneath stayed";
    EXPECT_TRUE(edit->text().isEmpty());
    // The real release ends the hold; only after it does the next press count as a new one.
    escape(window, QEvent::KeyRelease, false);
    under->setFocus();
    QTest::keyClick(under, Qt::Key_Escape);
    EXPECT_EQ(routes.depth(), 1) << "a fresh press closes the next";
}

TEST_F(HomeShellTest, OnlyAnActiveWindowHasAVisibleChat) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    HomeShell &shell = shellOf(root);
    AppLifecycle &lifecycle = root.providers.lifecycle();
    lifecycle.setState(Qt::ApplicationActive);
    shell.controller().open(ChatPage{5});
    EXPECT_EQ(alice.chats().visibleChatId(), 5);
    lifecycle.setState(Qt::ApplicationInactive);
    EXPECT_EQ(alice.chats().visibleChatId(), std::nullopt);
    // A chat opened while the application is inactive is not reported as visible, but it is as
    // soon as the application becomes active again. Being on top is needed as well: the profile
    // opened last hides chat 6.
    shell.controller().open(ChatPage{6});
    EXPECT_EQ(alice.chats().visibleChatId(), std::nullopt);
    lifecycle.setState(Qt::ApplicationActive);
    EXPECT_EQ(alice.chats().visibleChatId(), 6);
    shell.controller().open(ProfilePage{6});
    EXPECT_EQ(alice.chats().visibleChatId(), std::nullopt);
}

// Counts reads of the desktop accent.
class CountingEffects final : public AppearanceEffects {
public:
    // The counter belongs to the test and is held by reference, so it has to be declared before
    // the Root that takes this object over.
    explicit CountingEffects(int &reads) : _reads(reads) {}
    void ensureFont(ChatFont) override {}
    void applyAppIcon(AppIconStyle) override {}
    QCoro::Task<std::optional<QRgb>> readSystemAccent() override {
        ++_reads;
        co_return std::nullopt;
    }
    void setHaptics(bool) override {}

private:
    int &_reads;
};

// Auth frames the server received; one comes before the socket knows its caller.
int authFrames(ServerClient &http) {
    // Reads the log from its start, so the number is a running total and tests compare it with an
    // earlier count.
    const Response reply = http.control(QStringLiteral("GET"), QStringLiteral("/control/frames/log?since=0"));
    int n = 0;
    for (const Json &entry : reply.body.value("entries", Json::array())) {
        n += entry.value("dir", std::string()) == "in" && entry.value("t", std::string()) == "auth";
    }
    return n;
}

TEST_F(HomeShellTest, ComingBackReconnectsAtOnceAndRereadsTheAccent) {
    ClientTimings timings = fastTimings();
    // Every step of the back-off is a full minute, far longer than the waits of 5 seconds below. A
    // reconnect within them can come only from the return to the active state.
    timings.net.reconnect.fill(std::chrono::minutes(1));
    TazuClient &alice = registered(slot(), QStringLiteral("alice"), timings);
    ASSERT_TRUE(spinUntil([&] { return alice.connection() == RealtimeState::online; }));
    int reads = 0;
    Root root(alice, std::make_unique<CountingEffects>(reads));
    (void)shellOf(root);
    // The window's own activation comes first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root.app));
    spinFor(100);
    ASSERT_GE(reads, 1);
    // Activating the window may already have read the accent, so from here on only the difference
    // counts.
    const int readsBefore = reads;
    AppLifecycle &lifecycle = root.providers.lifecycle();
    // Set first, so that the later active state is a real change and not a repetition of the
    // present one.
    lifecycle.setState(Qt::ApplicationInactive);
    const int authsBefore = authFrames(http());
    control(QStringLiteral("/control/sockets/close"), Json{{"userId", idOf(alice)}});
    ASSERT_TRUE(spinUntil([&] { return alice.connection() != RealtimeState::online; }));
    spinFor(200);
    EXPECT_EQ(authFrames(http()), authsBefore) << "the back-off holds";
    EXPECT_EQ(reads, readsBefore);

    lifecycle.setState(Qt::ApplicationActive);
    EXPECT_TRUE(spinUntil([&] { return authFrames(http()) > authsBefore; }, 5000));
    EXPECT_TRUE(spinUntil([&] { return alice.connection() == RealtimeState::online; }, 5000));
    // Exactly one more read: coming back asks for the accent once, and the reconnect does not ask
    // again.
    EXPECT_EQ(reads, readsBefore + 1);
}

TEST_F(HomeShellTest, AnIconStyleOtherThanNightIsWrittenAtStart) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    root.providers.appearance().setAppIcon(AppIconStyle::sunset);
    const QString file =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/icons/tazu-sunset.png");
    // Choosing the style above may have written the file already. With it removed, its return
    // shows that a shell built with this style stored writes it at start.
    QFile::remove(file);
    HomeShell shell(root.providers);
    EXPECT_TRUE(spinUntil([&] { return QFile::exists(file); }));
}

TEST_F(HomeShellTest, ANotificationTapOpensItsChatAloneOnTheStack) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    HomeShell &shell = shellOf(root);
    // This tap has to be waited for, while the second one below must have worked by the time tap()
    // returns. Either way the stack holds the chat alone, and the profile opened in between is
    // dropped.
    root.notifier.tap(7);
    EXPECT_TRUE(spinUntil([&] { return shell.controller().canPop(); }));
    EXPECT_EQ(shell.controller().pages(), QList<HomePage>{ChatPage{7}}) << "a tap before the attach waits for it";
    shell.controller().open(ProfilePage{3});
    root.notifier.tap(7);
    EXPECT_EQ(shell.controller().pages(), QList<HomePage>{ChatPage{7}});
}

TEST_F(HomeShellTest, UnreadMessagesOfUnmutedChatsTitleTheWindow) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    TazuClient &bob = ready(slot(), QStringLiteral("bobby"));
    TazuClient &carol = ready(slot(), QStringLiteral("carol"));
    const qint64 loud = direct(bob, alice);
    const qint64 quiet = direct(carol, alice);
    runSync(alice.chats().mute(quiet, std::nullopt));
    Root root(alice);
    DesktopShell::watch(root.app);
    HomeShell &shell = shellOf(root);
    EXPECT_EQ(root.app.windowTitle(), QStringLiteral("Tazu"));

    (void)post(bob, loud, QStringLiteral("раз"));
    (void)post(bob, loud, QStringLiteral("два"));
    (void)post(carol, quiet, QStringLiteral("тихо"));
    // Waiting for the total of 2 alone could end before Carol's message arrives. Her chat must
    // count its own unread message too, which shows that it came in and was left out of the total.
    EXPECT_TRUE(spinUntil([&] {
        const std::optional<ChatDto> muted = alice.chats().byId(quiet);
        return root.notifier.unreadTotal() == 2 && muted && muted->unread == 1;
    }));
    // The two titles differ on purpose: the window puts the number after the name, the shell's
    // title puts it in front.
    EXPECT_EQ(root.app.windowTitle(), QStringLiteral("Tazu (2)"));
    EXPECT_EQ(shell.appTitle(), QStringLiteral("(2) Tazu"));
}

TEST_F(HomeShellTest, TheMenuOpensTheDrawerOverAScrim) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    HomeShell &shell = shellOf(root);
    resize(root, 1000);
    auto *button = shell.list().findChild<IconButton *>(QStringLiteral("drawerButton"));
    ASSERT_TRUE(button);
    QTest::mouseClick(button, Qt::LeftButton);
    DrawerHost &drawer = shell.drawer();
    EXPECT_TRUE(drawer.isOpen());
    EXPECT_TRUE(drawer.isVisible());
    // Escape goes straight to the drawer, and isOpen() must turn false at once, without waiting
    // for an animation.
    QTest::keyClick(&drawer, Qt::Key_Escape);
    EXPECT_FALSE(drawer.isOpen());
}

} // namespace
} // namespace tazu::test
