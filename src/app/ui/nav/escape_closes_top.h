#pragma once

#include "app/ui/nav/route_stack.h"

#include <QWidget>

class QShortcut;

namespace tazu {

// Holds a route's content. While a route lies above the home screen,
// Escape (no modifiers, repeats too) asks the top route to close before any
// focused control sees the key; otherwise the key goes on as usual.
class EscapeClosesTop final : public QWidget {
    Q_OBJECT

public:
    EscapeClosesTop(RouteStack &routes, QWidget *child, QWidget *parent = nullptr);

    [[nodiscard]] QWidget *child() const { return _child; }

protected:
    bool event(QEvent *event) override;

private:
    RouteStack &_routes;
    QWidget *_child;
    QShortcut *_escape;
};

} // namespace tazu
