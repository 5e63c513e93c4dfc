#pragma once

#include <QWidget>

namespace tazu {

class RouteStack;

// For a full-window page whose content may hold the keyboard focus: Escape
// closes the page before any focused control sees the key, once per press;
// held down, its repeats reach nothing until the key is let go.
class EscapeClosesPage final : public QWidget {
    Q_OBJECT

public:
    EscapeClosesPage(RouteStack &routes, QWidget *child, QWidget *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    RouteStack &_routes;
    bool _closing = false;
};

} // namespace tazu
