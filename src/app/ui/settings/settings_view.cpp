#include "app/ui/settings/settings_view.h"

#include "app/ui/appearance/view/appearance_section.h"
#include "app/ui/appearance/view/wallpaper_icons.h"
#include "app/ui/home/home_controller.h"
#include "app/ui/kit/app_bar.h"
#include "app/ui/kit/centred_column.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/kit/theme_manager.h"

#include <QPainter>
#include <QVBoxLayout>

namespace tazu {

namespace {

constexpr int kColumn = 720;
constexpr int kLeadingGap = 8;

const QString kAppearance = QStringLiteral("Оформление");

} // namespace

SettingsView::SettingsView(Providers &providers, HomeController &controller, ChatFonts &fonts,
                           std::optional<SettingsSection> section, QWidget *parent)
    : QWidget(parent), _bar(new AppBar(section ? kAppearance : QStringLiteral("Настройки"))) {
    _bar->setBackVisible(true);
    connect(_bar, &AppBar::backRequested, &controller, &HomeController::pop);
    QVBoxLayout *column = addPageColumn(*this, _bar, kColumn, 0);
    if (section) {
        auto *gap = new QWidget;
        gap->setFixedHeight(kLeadingGap);
        _section = new AppearanceSection(providers, controller, fonts, gap);
        column->addWidget(_section);
        return;
    }
    _appearanceRow = new ListRow(WallpaperIcons::palette(), kAppearance);
    connect(_appearanceRow, &ListRow::clicked, &controller,
            [&controller] { controller.open(SettingsPage{SettingsSection::appearance}); });
    column->addWidget(_appearanceRow);
    column->addStretch(1);
}

bool SettingsView::shows(std::optional<SettingsSection> section) {
    return !section || *section == SettingsSection::appearance;
}

void SettingsView::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), kit::colour(ThemeManager::of(this).scheme.surface));
}

} // namespace tazu
