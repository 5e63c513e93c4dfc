// The side drawer over a signed-in client: its header, items, night mode
// switch and keyboard.

#include "home_world.h"

#include "app/prefs.h"
#include "app/ui/home/chat_list_pane.h"
#include "app/ui/home/drawer_host.h"
#include "app/ui/home/menu_drawer.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/kit/switch_row.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/root/home_controller.h"

#include <QApplication>
#include <QTest>

namespace tazu::test {
namespace {

// Finds the drawer by its type in the shell's object tree, and its items by object name and then
// accessible name. A text that matches no row gives nullptr, so tests assert on the row before
// they click it.
class MenuDrawerTest : public HomeWorld {
protected:
    static MenuDrawer &drawerOf(Root &root) { return *shellOf(root).findChild<MenuDrawer *>(); }
    static ListRow *itemOf(Root &root, const QString &text) {
        for (ListRow *row : drawerOf(root).findChildren<ListRow *>(QStringLiteral("drawerItem"))) {
            if (row->accessibleName() == text) {
                return row;
            }
        }
        return nullptr;
    }
};

TEST_F(MenuDrawerTest, EscapeClosesOnlyTheDrawerAndItemsOpenTheirPageAlone) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    // Without an active window there may be no focus widget to send the key to.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root.app));
    HomeShell &shell = shellOf(root);
    resize(root, 1000);
    shell.controller().open(ChatPage{7});
    shell.controller().open(ProfilePage{3});
    shell.drawer().open();
    ASSERT_TRUE(shell.drawer().isOpen());
    EXPECT_TRUE(shell.drawer().hasFocus() || shell.drawer().isAncestorOf(QApplication::focusWidget()));
    // The key goes to whatever holds the focus, as a real key press would. The pages checked below
    // must stay, which shows that the same Escape did not also pop one.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(shell.drawer().isOpen());
    EXPECT_EQ(shell.controller().pages(), (QList<HomePage>{ChatPage{7}, ProfilePage{3}}));

    shell.drawer().open();
    ListRow *settings = itemOf(root, QStringLiteral("Настройки"));
    ASSERT_TRUE(settings);
    QTest::mouseClick(settings, Qt::LeftButton);
    EXPECT_FALSE(shell.drawer().isOpen());
    // The chat and profile pages opened earlier are gone: an item replaces the whole stack instead
    // of adding to it.
    EXPECT_EQ(shell.controller().pages(), QList<HomePage>{SettingsPage{}});
}

TEST_F(MenuDrawerTest, TheHeaderNamesMeAndTheFooterTheVersion) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    MenuDrawer &drawer = drawerOf(root);
    EXPECT_EQ(drawer.username(), QStringLiteral("@alice"));
    EXPECT_TRUE(drawer.avatar());
}

TEST_F(MenuDrawerTest, BeforeMyProfileLoadsTheHeaderShowsOnlyTheAt) {
    // Opened but not signed in, so there is no profile to read a name from.
    TazuClient &nobody = open(slot());
    ASSERT_FALSE(nobody.me());
    Root root(nobody);
    HomeController pages;
    // Built by hand with its own controller and empty callbacks, so it needs no home shell. The
    // controller is declared first and therefore outlives the drawer.
    MenuDrawer drawer(root.providers, pages, [] {}, [] {});
    EXPECT_EQ(drawer.username(), QStringLiteral("@"));
    EXPECT_TRUE(drawer.name().isEmpty());
    EXPECT_FALSE(drawer.avatar());
}

TEST_F(MenuDrawerTest, NightModeFollowsADarkDesktopAndLeavesTheSystemMode) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    alice.setThemeMode(ThemeMode::system);
    Root root(alice);
    // The client follows the system, so a dark desktop alone must turn the switch on while the
    // stored mode stays as it is.
    root.app.theme().setSystemDark(true);
    spinFor(300);
    HomeShell &shell = shellOf(root);
    shell.drawer().open();
    spinFor(50);
    SwitchRow &night = drawerOf(root).nightMode();
    EXPECT_TRUE(night.isChecked());
    QTest::mouseClick(&night, Qt::LeftButton);
    // Switching off picks light outright. Going back to the system mode would leave the window
    // dark on this desktop.
    EXPECT_EQ(alice.themeMode(), ThemeMode::light);
    EXPECT_EQ(alice.prefs().themeMode(), QStringLiteral("light"));
    EXPECT_FALSE(night.isChecked());
}

} // namespace
} // namespace tazu::test
