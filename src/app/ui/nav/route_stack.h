#pragma once

class QWidget;

namespace tazu {

// The window's stack of full-window routes: the home screen at the bottom,
// pages such as viewers and editors above it.
class RouteStack {
public:
    virtual ~RouteStack() = default;
    // More than the home screen is on the stack.
    [[nodiscard]] virtual bool canPop() const = 0;
    // Asks the top route to close; a route that guards its closing may
    // refuse. True when it went.
    virtual bool maybePop() = 0;
    // Shows `content` on top as a new route.
    virtual void push(QWidget *content) = 0;
    // Closes the top route when `content` is its content.
    virtual void popContent(const QWidget *content) = 0;
    // The route on top, as shown.
    [[nodiscard]] virtual QWidget *top() const = 0;

    // The outermost stack that holds `widget`, if any.
    [[nodiscard]] static RouteStack *of(const QWidget *widget);
};

} // namespace tazu
