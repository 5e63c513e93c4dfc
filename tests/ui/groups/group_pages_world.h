#pragma once

#include "app/state/groups/groups_world.h"
#include "fixtures/client_services.h"

#include "app/ui/kit/theme_manager.h"
#include "app/ui/root/home_controller.h"

#include <QWidget>

#include <memory>
#include <vector>

namespace tazu {
class Dialog;
class GroupInfoView;
class Menu;
class NewGroupView;
} // namespace tazu

namespace tazu::test {

// Clients on the stand-in with the services start-up makes around them, and
// a themed window that shows one group page at a time.
class GroupPagesWorld : public GroupsWorld {
protected:
    void SetUp() override;
    void TearDown() override;

    // Three ready users, each with a direct chat to the others.
    void meet();
    // The services around `client`, made once per client.
    Providers &providersOf(TazuClient &client);
    // The page in the window, replacing the last.
    GroupInfoView &showInfo(TazuClient &client, qint64 chatId);
    NewGroupView &showNewGroup(TazuClient &client);

    // The dialog over the window once it shows; null when none came.
    [[nodiscard]] Dialog *shownDialog() const;
    // Presses the open dialog's button labelled `label` and waits until it has gone.
    void press(const QString &label) const;
    // The menu of a member's row, open; null when the row has none.
    [[nodiscard]] Menu *openMenu(GroupInfoView &page, qint64 userId) const;
    // Chooses the entry of that text in the open menu of a member's row.
    static void choose(GroupInfoView &view, Menu &menu, qint64 userId, const QString &text);
    [[nodiscard]] bool snackShows(const QString &text) const;
    static void tap(QWidget *widget);

    TazuClient *alice = nullptr;
    TazuClient *bob = nullptr;
    TazuClient *carol = nullptr;
    std::unique_ptr<ThemeManager> theme;
    std::vector<std::unique_ptr<ClientServices>> services;
    std::unique_ptr<QWidget> window;
    HomeController controller;
    std::unique_ptr<QWidget> page;
};

} // namespace tazu::test
