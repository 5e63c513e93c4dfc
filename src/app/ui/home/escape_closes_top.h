#pragma once

#include <QWidget>

class QShortcut;

namespace tazu {

// What the Escape key closes: the top route of the application's stack.
class RouteStack {
public:
    virtual ~RouteStack() = default;
    // More than the home screen is on the stack.
    [[nodiscard]] virtual bool canPop() const = 0;
    // Asks the top route to close; a route that guards its closing may
    // refuse. True when it went.
    virtual bool maybePop() = 0;
};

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
