#pragma once

#include "app/ui/nav/settings_section.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace tazu {

class AppBar;
class Navigation;
class Providers;
class TazuClient;

// The settings: without a section the menu (the user, one row per section,
// the chat folders and logout), with one that section's page. Every page has
// its app bar with a back arrow and a scrolling column at most 720 px wide.
// It shows nothing while the signed-in user is unknown and follows every
// change of the client.
class SettingsView final : public QWidget {
    Q_OBJECT

public:
    // The appearance section's body, which the appearance screen draws,
    // under the given leading space.
    using AppearanceBody = std::function<QWidget *(QWidget *leading)>;

    // `section` none: the menu.
    SettingsView(Providers &providers, Navigation &controller, AppearanceBody appearance,
                 std::optional<SettingsSection> section, QWidget *parent = nullptr);

    // The own-server page's switch: the sign-in screen for the new server,
    // the current account kept.
    static QCoro::Task<void> switchToServer(TazuClient &client, QString address);

    [[nodiscard]] AppBar &bar() const { return *_bar; }
    [[nodiscard]] std::optional<SettingsSection> section() const { return _section; }
    // The page's content, none until the user is known.
    [[nodiscard]] QWidget *body() const { return _body; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _sync();
    void _build();
    void _buildMenu(QVBoxLayout &column);
    void _buildSecurity(QVBoxLayout &column);
    void _buildAbout(QVBoxLayout &column);

    Providers &_providers;
    Navigation &_controller;
    AppearanceBody _appearance;
    std::optional<SettingsSection> _section;
    AppBar *_bar;
    QVBoxLayout *_column;
    QWidget *_body = nullptr;
    // What follows the client on the rows built here.
    QList<std::function<void()>> _syncs;
};

} // namespace tazu
