#pragma once

#include <QWidget>

namespace tazu {

class Animation;

// The window frame's side drawer: a panel that slides in from the start
// edge over a scrim. A click on the scrim or Escape closes it.
class DrawerHost final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 304;

    explicit DrawerHost(QWidget *parent);

    void open();
    void close();
    [[nodiscard]] bool isOpen() const { return _open; }
    // Where the drawer's content goes.
    [[nodiscard]] QWidget &panel() const { return *_panel; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _place();

    QWidget *_panel;
    Animation *_animation;
    bool _open = false;
    double _shown = 0;
};

} // namespace tazu
