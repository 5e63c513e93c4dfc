#pragma once

#include <QWidget>

namespace tazu {

class AppBar;
class HomeController;

// A page of the stack whose screen comes later: its title and a back
// control that leaves it.
class PlaceholderPage final : public QWidget {
    Q_OBJECT

public:
    PlaceholderPage(HomeController &controller, const QString &title, QWidget *parent = nullptr);

    [[nodiscard]] AppBar &bar() const { return *_bar; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppBar *_bar;
};

} // namespace tazu
