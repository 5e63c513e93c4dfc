#include "app/ui/nav/escape_closes_top.h"

#include <QKeyEvent>
#include <QShortcut>
#include <QVBoxLayout>

namespace tazu {

EscapeClosesTop::EscapeClosesTop(RouteStack &routes, QWidget *child, QWidget *parent)
    : QWidget(parent), _routes(routes), _child(child), _escape(new QShortcut(QKeySequence(Qt::Key_Escape), this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    _escape->setContext(Qt::WidgetWithChildrenShortcut);
    _escape->setEnabled(false);
    connect(_escape, &QShortcut::activated, this, [this] { (void)_routes.maybePop(); });
}

bool EscapeClosesTop::event(QEvent *event) {
    // Asked just before shortcuts are matched: the key is taken only while
    // there is a route to close.
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        _escape->setEnabled(_routes.canPop());
    }
    return QWidget::event(event);
}

} // namespace tazu
