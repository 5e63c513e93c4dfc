#pragma once

#include <QWidget>

#include <functional>

namespace tazu {

// Around a full-screen photo or video viewer. The viewers say whether a
// swipe may start and how far it takes them, but on the desktop they close
// by their own controls: the child shows unchanged and no gesture is made.
class SwipeCloseMedia final : public QWidget {
    Q_OBJECT

public:
    using CanStart = std::function<bool()>;

    SwipeCloseMedia(QWidget *child, CanStart canStart, double value, QWidget *parent = nullptr);

    [[nodiscard]] QWidget *child() const { return _child; }

private:
    QWidget *_child;
    // Kept as the viewers give them; no gesture reads them.
    CanStart _canStart;
    double _value;
};

} // namespace tazu
