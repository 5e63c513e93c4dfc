#pragma once

#include "fixtures/private_bus/private_bus.h"
#include "ui/settings/settings_world.h"

#include "app/ui/root/home_controller.h"
#include "app/ui/settings/settings_view.h"

#include <QWidget>

#include <memory>
#include <optional>

namespace tazu {
class ListRow;
}

namespace tazu::test {

// The settings world with the pages of one client's settings view in its
// window. D-Bus goes to a private bus, on which no notification service runs
// unless a test starts one.
class SettingsViewWorld : public SettingsWorld {
protected:
    PrivateBus bus;

    void TearDown() override;

    // The services and the window over `client`; with `desktopNotify` the
    // notifier uses the notification service on the session bus.
    void host(TazuClient &client, bool desktopNotify = false);
    // The page of `section` (the menu for none) in the window, replacing the last.
    SettingsView &show(std::optional<SettingsSection> section);
    [[nodiscard]] Providers &providers() const { return services.back()->providers; }
    [[nodiscard]] TazuClient &client() const { return *hosted; }

    // Presses the open dialog's button labelled `label`.
    void press(const QString &label) const;
    // Types `text` into the open prompt and presses "Готово".
    void answer(const QString &text) const;
    // Taps `widget` and lets the event loop run.
    static void tap(QWidget *widget);
    // Waits until the snack bar shows `text`.
    [[nodiscard]] bool snackShows(const QString &text) const;
    // A row of the page by its title.
    [[nodiscard]] ListRow *row(const QString &title) const;

    TazuClient *hosted = nullptr;
    HomeController controller;
    std::unique_ptr<SettingsView> page;
};

} // namespace tazu::test
