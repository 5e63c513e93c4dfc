#pragma once

#include "app/chats/chats_world.h"
#include "fixtures/client_services.h"
#include "fixtures/private_bus/private_bus.h"

#include "app/ui/home/home_controller.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/settings/settings_view.h"

#include <QWidget>

#include <memory>
#include <optional>

namespace tazu {
class Dialog;
class ListRow;
}

namespace tazu::test {

// Signed-in clients on the stand-in, the services start-up makes around one
// of them, and settings pages of it in a themed window. D-Bus goes to a
// private bus, on which no notification service runs unless a test starts one.
class SettingsViewWorld : public ChatsWorld {
protected:
    PrivateBus bus;

    void SetUp() override;
    void TearDown() override;

    // The services and the window over `client`; with `desktopNotify` the
    // notifier uses the notification service on the session bus.
    void host(TazuClient &client, bool desktopNotify = false);
    // The page of `section` (the menu for none) in the window, replacing the last.
    SettingsView &show(std::optional<SettingsSection> section);
    [[nodiscard]] Providers &providers() const { return services->providers; }
    [[nodiscard]] TazuClient &client() const { return *hosted; }

    // The open dialog over the window, once it is there.
    [[nodiscard]] Dialog *dialog() const;
    // Presses the open dialog's button labelled `label`.
    void press(const QString &label) const;
    // Types `text` into the open prompt and presses "Готово".
    void answer(const QString &text) const;
    // Taps `widget` and lets the event loop run.
    static void tap(QWidget *widget);
    // The text of the snack bar on show, or "".
    [[nodiscard]] QString snack() const;
    // Waits until the snack bar shows `text`.
    [[nodiscard]] bool snackShows(const QString &text) const;
    // A row of the page by its title.
    [[nodiscard]] ListRow *row(const QString &title) const;

    TazuClient *hosted = nullptr;
    HomeController controller;
    std::unique_ptr<ClientServices> services;
    std::unique_ptr<ThemeManager> theme;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<SettingsView> page;
};

} // namespace tazu::test
