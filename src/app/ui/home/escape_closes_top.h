#pragma once

#include <QWidget>

namespace tazu {

// What the Escape key closes: the top route of the application's stack.
class RouteStack {
public:
    virtual ~RouteStack() = default;
    [[nodiscard]] virtual bool canPop() const = 0;
    virtual void pop() = 0;
};

// Holds a route's content; while it is shown, Escape closes the top route
// of `routes` when there is one above the home screen.
class EscapeClosesTop final : public QWidget {
    Q_OBJECT

public:
    EscapeClosesTop(RouteStack &routes, QWidget *child, QWidget *parent = nullptr);

    [[nodiscard]] QWidget *child() const { return _child; }

private:
    RouteStack &_routes;
    QWidget *_child;
};

} // namespace tazu
