#pragma once

#include "app/ui/nav/route_stack.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QStackedLayout;

namespace tazu {

// The application's stack of routes: the home screen at the bottom and
// full-window pages above it. Every route's content is wrapped once by the
// given function before it is shown.
class Navigator final : public QWidget, public RouteStack {
    Q_OBJECT

public:
    using Wrap = std::function<QWidget *(QWidget *content)>;

    explicit Navigator(QWidget *parent = nullptr);

    // Set once, before the first route.
    void setWrap(Wrap wrap) { _wrap = std::move(wrap); }
    // Replaces the whole stack with `content` as the home screen.
    void setHome(QWidget *content);
    void push(QWidget *content) override;
    void popContent(const QWidget *content) override;
    [[nodiscard]] bool canPop() const override;
    // Removes the top route at once.
    void pop();
    // Sends the top route's content a close event first; one that ignores it stays.
    bool maybePop() override;
    [[nodiscard]] int depth() const;
    // The route on top, as wrapped.
    [[nodiscard]] QWidget *top() const override;

private:
    QStackedLayout *_stack;
    // Each route's content, as given, bottom first.
    QList<QPointer<QWidget>> _contents;
    Wrap _wrap;
};

} // namespace tazu
