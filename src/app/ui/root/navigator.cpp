/*
 * Keeps two lists in step: the wrapped routes in the stacked layout and the contents as given.
 * Pushing adds to both and popping takes from the end of both, so the last content belongs to the
 * top route. The bottom route leaves only through setHome().
 */
#include "app/ui/root/navigator.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QStackedLayout>

namespace tazu {

Navigator::Navigator(QWidget *parent) : QWidget(parent), _stack(new QStackedLayout(this)) {}

void Navigator::setHome(QWidget *content) {
    while (_stack->count() > 0) {
        QWidget *route = _stack->widget(_stack->count() - 1);
        _stack->removeWidget(route);
        // The layout gives up the route without deleting it. Deletion waits for the event loop, so
        // a route may ask for its own removal from one of its handlers.
        route->hide();
        route->deleteLater();
    }
    _contents.clear();
    push(content);
}

void Navigator::push(QWidget *content) {
    _contents.append(content);
    QWidget *route = _wrap ? _wrap(content) : content;
    _stack->addWidget(route);
    _stack->setCurrentWidget(route);
}

void Navigator::popContent(const QWidget *content) {
    if (!_contents.isEmpty() && _contents.last() == content) {
        pop();
    }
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
    _contents.removeLast();
    _stack->setCurrentIndex(_stack->count() - 1);
    route->hide();
    route->deleteLater();
}

bool Navigator::maybePop() {
    if (!canPop()) {
        return false;
    }
    // The content is null if it was deleted on its own; the route then goes without being asked.
    if (QWidget *content = _contents.last()) {
        QCloseEvent close;
        QCoreApplication::sendEvent(content, &close);
        if (!close.isAccepted()) {
            return false;
        }
    }
    pop();
    return true;
}

int Navigator::depth() const {
    return _stack->count();
}

QWidget *Navigator::top() const {
    return _stack->currentWidget();
}

} // namespace tazu
