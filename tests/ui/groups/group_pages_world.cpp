/*
 * Puts one group page at a time into a shown, themed window and acts on it as a user would.
 * SetUp() builds the window, meet() supplies the users, and showInfo() or showNewGroup() builds a
 * page over the services that providersOf() keeps for its client. Pages work through the event
 * loop, so the helpers that look for a dialog, menu or snack bar spin it until the thing shows or
 * time runs out. openMenu() comes before choose(), which clicks in the menu it is given.
 * TearDown() goes from the page outwards, ending with the base fixture.
 */
#include "ui/groups/group_pages_world.h"

#include "ui/support/screen_checks.h"

#include "app/ui/groups/group_info_view.h"
#include "app/ui/groups/group_member_list.h"
#include "app/ui/groups/new_group_view.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/icon_button.h"
#include "app/ui/kit/menu.h"
#include "app/ui/kit/snack_bar_host.h"

#include <QPointer>
#include <QTest>

namespace tazu::test {

void GroupPagesWorld::SetUp() {
    GroupsWorld::SetUp();
    // This setting is static and outlives the fixture, so TearDown() switches it back for the
    // tests that follow.
    Animation::setReducedMotion(true);
    theme = std::make_unique<ThemeManager>([]() -> QCoro::Task<std::optional<bool>> { co_return std::nullopt; });
    window = std::make_unique<QWidget>();
    theme->attach(*window);
    window->resize(480, 900);
    window->show();
    (void)QTest::qWaitForWindowExposed(window.get());
}

void GroupPagesWorld::TearDown() {
    // The page is a child of the window and is also held by a unique_ptr. It has to go first:
    // deleting the window would delete the page too and leave that pointer to free it a second
    // time.
    page.reset();
    window.reset();
    // Actions the pages started end while their clients are there.
    spinFor(100);
    // By now the page is gone and its last actions have had time to end, so nothing shown still
    // uses the services.
    services.clear();
    theme.reset();
    Animation::setReducedMotion(false);
    GroupsWorld::TearDown();
}

// The three direct chats cover each pair of users once. The pointers stay null until this has run,
// so tests call it before using them.
void GroupPagesWorld::meet() {
    alice = &ready(slot(), QStringLiteral("alice_g"));
    bob = &ready(slot(), QStringLiteral("bob_g"));
    carol = &ready(slot(), QStringLiteral("carol_g"));
    (void)direct(*alice, *bob);
    (void)direct(*alice, *carol);
    (void)direct(*bob, *carol);
}

// Looks the client up by address, not by user. The vector holds pointers, so a reference handed
// out earlier stays good when a later client makes the vector grow.
Providers &GroupPagesWorld::providersOf(TazuClient &client) {
    for (const std::unique_ptr<ClientServices> &s : services) {
        if (&s->providers.client() == &client) {
            return s->providers;
        }
    }
    services.push_back(std::make_unique<ClientServices>(client));
    return services.back()->providers;
}

GroupInfoView &GroupPagesWorld::showInfo(TazuClient &client, qint64 chatId) {
    // The old page is deleted before the new one is built, so the two never share the window and a
    // search among its children cannot find the old one's widgets.
    page.reset();
    auto *view = new GroupInfoView(providersOf(client), controller, chatId, window.get());
    page.reset(view);
    view->resize(window->size());
    view->show();
    // Handles the events already queued, such as the show and the layout, before the caller looks
    // at the page.
    QCoreApplication::processEvents();
    return *view;
}

NewGroupView &GroupPagesWorld::showNewGroup(TazuClient &client) {
    page.reset();
    auto *view = new NewGroupView(providersOf(client), controller, window.get());
    page.reset(view);
    view->resize(window->size());
    view->show();
    QCoreApplication::processEvents();
    return *view;
}

// Spins for up to five seconds. A dialog that is finished but not yet deleted is passed over, so
// two dialogs in a row are not mixed up; if several are open, the last one found is returned.
Dialog *GroupPagesWorld::shownDialog() const {
    Dialog *dialog = nullptr;
    (void)spinUntil(
        [&] {
            for (Dialog *open : window->findChildren<Dialog *>()) {
                if (open->isVisible() && !open->isFinished()) {
                    dialog = open;
                }
            }
            return dialog != nullptr;
        },
        5000);
    return dialog;
}

void GroupPagesWorld::press(const QString &label) const {
    Dialog *open = shownDialog();
    ASSERT_NE(open, nullptr) << "no dialog for " << label.toStdString();
    // action(i) gives null past the last button, which ends the loop.
    for (int i = 0; open->action(i); ++i) {
        if (open->action(i)->text() == label) {
            // The dialog may be deleted while it closes. The guarded pointer turns null then, so
            // the wait below can tell "gone" from "finished" without touching freed memory.
            QPointer<Dialog> alive(open);
            open->action(i)->click();
            ASSERT_TRUE(spinUntil([&] { return !alive || alive->isFinished(); }));
            return;
        }
    }
    FAIL() << "no button " << label.toStdString();
}

// Waits up to two seconds for the row's button, since rows get theirs only after they are built. A
// test that expects no menu therefore spends those two seconds before it gets null.
Menu *GroupPagesWorld::openMenu(GroupInfoView &view, qint64 userId) const {
    IconButton *button = nullptr;
    (void)spinUntil([&] { return (button = view.members().actionsOf(userId)) != nullptr; }, 2000);
    if (!button) {
        return nullptr;
    }
    QTest::mouseClick(button, Qt::LeftButton);
    Menu *menu = nullptr;
    EXPECT_TRUE(spinUntil([&] {
        for (Menu *open : window->findChildren<Menu *>()) {
            if (open->isVisible() && !open->isFinished()) {
                menu = open;
            }
        }
        return menu != nullptr;
    }));
    return menu;
}

// Finds the entry's position in the row's data and uses it as the item index in the menu, so it
// relies on the menu listing the entries in the order of the row's `menu`.
void GroupPagesWorld::choose(GroupInfoView &view, Menu &menu, qint64 userId, const QString &text) {
    int row = -1;
    for (const GroupMemberList::Row &r : view.members().rows()) {
        if (r.user.id == userId) {
            for (int i = 0; i < r.menu.size(); ++i) {
                if (r.menu[i].text == text) {
                    row = i;
                }
            }
        }
    }
    ASSERT_GE(row, 0) << "no entry " << text.toStdString();
    // itemRect() is in the menu's coordinates, while childAt() wants the panel's and the click
    // wants those of the child found. The point is therefore mapped twice.
    const QPoint at = menu.panel()->mapFrom(&menu, menu.itemRect(row).center());
    QWidget *list = menu.panel()->childAt(at);
    ASSERT_NE(list, nullptr);
    QTest::mouseClick(list, Qt::LeftButton, {}, list->mapFrom(menu.panel(), at));
}

// Looks for the text anywhere in the snack bar, so part of a message is enough. It waits up to ten
// seconds.
bool GroupPagesWorld::snackShows(const QString &text) const {
    return spinUntil([&] { return test::snackText(*window).contains(text); }, 10000);
}

// Clicks a third of the way across and half way down: a widget of 300 by 60 is hit at (100, 30). A
// null widget fails the check instead of crashing.
void GroupPagesWorld::tap(QWidget *widget) {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 3, widget->height() / 2));
    QCoreApplication::processEvents();
}

} // namespace tazu::test
