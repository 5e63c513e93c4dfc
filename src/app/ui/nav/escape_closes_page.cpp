#include "app/ui/nav/escape_closes_page.h"

#include "app/ui/nav/escape_closes_top.h"

#include <QApplication>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace tazu {

namespace {

bool isEscape(const QEvent *event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return static_cast<const QKeyEvent *>(event)->key() == Qt::Key_Escape;
    default:
        return false;
    }
}

// Outlives the closed page: swallows the held key's repeats until it is let go.
class EscapeHold final : public QObject {
public:
    explicit EscapeHold(QObject *parent) : QObject(parent) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (!isEscape(event)) {
            return false;
        }
        auto *key = static_cast<QKeyEvent *>(event);
        if (!key->isAutoRepeat()) {
            if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
                // A new press: no longer held.
                deleteLater();
                qApp->removeEventFilter(this);
                return false;
            }
            if (event->type() == QEvent::KeyRelease) {
                deleteLater();
                qApp->removeEventFilter(this);
            }
        }
        key->accept();
        return true;
    }
};

} // namespace

EscapeClosesPage::EscapeClosesPage(RouteStack &routes, QWidget *child, QWidget *parent)
    : QWidget(parent), _routes(routes) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    qApp->installEventFilter(this);
}

bool EscapeClosesPage::eventFilter(QObject *watched, QEvent *event) {
    // A dialog over the page, holding the focus, takes its own Escape.
    const QWidget *focus = QApplication::focusWidget();
    const bool focusElsewhere = focus && focus != this && !isAncestorOf(focus);
    if (!isEscape(event) || !isVisible() || focusElsewhere || !_routes.canPop()) {
        return QWidget::eventFilter(watched, event);
    }
    auto *key = static_cast<QKeyEvent *>(event);
    // Accepted, so no shortcut takes it and no control sees it.
    key->accept();
    if (event->type() == QEvent::KeyPress && !key->isAutoRepeat() && !_closing) {
        _closing = true;
        if (_routes.maybePop()) {
            new EscapeHold(qApp);
        }
        _closing = false;
    }
    return true;
}

} // namespace tazu
