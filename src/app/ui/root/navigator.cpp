#include "app/ui/root/navigator.h"

#include <QStackedLayout>

namespace tazu {

Navigator::Navigator(QWidget *parent) : QWidget(parent), _stack(new QStackedLayout(this)) {}

void Navigator::setHome(QWidget *content) {
    while (_stack->count() > 0) {
        QWidget *route = _stack->widget(_stack->count() - 1);
        _stack->removeWidget(route);
        route->deleteLater();
    }
    push(content);
}

void Navigator::push(QWidget *content) {
    QWidget *route = _wrap ? _wrap(content) : content;
    _stack->addWidget(route);
    _stack->setCurrentWidget(route);
}

bool Navigator::canPop() const {
    return _stack->count() > 1;
}

void Navigator::pop() {
    if (!canPop()) {
        return;
    }
    QWidget *route = _stack->widget(_stack->count() - 1);
    _stack->removeWidget(route);
    route->deleteLater();
    _stack->setCurrentIndex(_stack->count() - 1);
}

int Navigator::depth() const {
    return _stack->count();
}

QWidget *Navigator::top() const {
    return _stack->currentWidget();
}

} // namespace tazu
