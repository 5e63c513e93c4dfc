/*
 * Fills itself with the child and ties an Escape shortcut to the route stack. The shortcut works
 * while the focus is on this widget or inside it, and canPop is asked anew at each press.
 */
#include "app/ui/home/escape_closes_top.h"

#include <QShortcut>
#include <QVBoxLayout>

namespace tazu {

EscapeClosesTop::EscapeClosesTop(RouteStack &routes, QWidget *child, QWidget *parent)
    : QWidget(parent), _routes(routes), _child(child) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (_routes.canPop()) {
            _routes.pop();
        }
    });
}

} // namespace tazu
