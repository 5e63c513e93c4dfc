#pragma once

#include "app/ui/settings/settings_section.h"

#include <QWidget>

#include <optional>

namespace tazu {

class AppBar;
class AppearanceSection;
class ChatFonts;
class HomeController;
class ListRow;
class Providers;

// The settings pages: the menu, for now with the one row "Оформление", and
// the page of the appearance section.
class SettingsView final : public QWidget {
    Q_OBJECT

public:
    // `section` none: the menu. Only the appearance section has a page yet.
    SettingsView(Providers &providers, HomeController &controller, ChatFonts &fonts,
                 std::optional<SettingsSection> section, QWidget *parent = nullptr);

    // Whether `section` has a page here; the others stay placeholders.
    [[nodiscard]] static bool shows(std::optional<SettingsSection> section);

    [[nodiscard]] AppBar &bar() const { return *_bar; }
    // The menu's row; none on a section's page.
    [[nodiscard]] ListRow *appearanceRow() const { return _appearanceRow; }
    [[nodiscard]] AppearanceSection *appearanceSection() const { return _section; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppBar *_bar;
    ListRow *_appearanceRow = nullptr;
    AppearanceSection *_section = nullptr;
};

} // namespace tazu
