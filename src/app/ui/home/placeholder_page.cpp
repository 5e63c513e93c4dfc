/*
 * Stacks a bar over empty space and fills itself with the theme's surface colour, read at each
 * paint; the bar's back request goes straight to the controller's pop(), which drops the top page,
 * whichever that is.
 */
#include "app/ui/home/placeholder_page.h"

#include "app/ui/home/home_controller.h"
#include "app/ui/kit/app_bar.h"
#include "app/ui/kit/theme_manager.h"

#include <QPainter>
#include <QVBoxLayout>

namespace tazu {

PlaceholderPage::PlaceholderPage(HomeController &controller, const QString &title, QWidget *parent)
    : QWidget(parent), _bar(new AppBar(title, this)) {
    _bar->setBackVisible(true);
    connect(_bar, &AppBar::backRequested, &controller, &HomeController::pop);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_bar);
    column->addStretch();
}

void PlaceholderPage::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), QColor::fromRgba(ThemeManager::of(this).scheme.surface));
}

} // namespace tazu
