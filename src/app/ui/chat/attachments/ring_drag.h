#pragma once

#include <QObject>
#include <QPointF>

#include <functional>

class QWidget;

namespace tazu {

// Where a round video's ring can be taken, measured from the top left of
// its square of side `side`: from side ÷ 2 − 34 to side ÷ 2 + 14 from the centre.
[[nodiscard]] bool onRing(QPointF point, double side);
// The point's turn around the centre: 0 at the top, growing clockwise, 0..1.
[[nodiscard]] double ringAngle(QPointF point, double side);
// The drag's next value: the new angle, unless it jumps by more than half a
// turn (a finger crossing the top would leap to the other end).
[[nodiscard]] double ringDragged(double current, double angle);

// A drag along a round video's ring. A left press that `accepts` takes at
// once, so the drag never also counts as a tap; the moves and the release
// that follow are the drag's alone. Install it after the view's tap catcher,
// so that it sees the press first.
class RingDrag final : public QObject {
    Q_OBJECT

public:
    struct Handlers final {
        std::function<bool(QPointF)> accepts;
        std::function<void(QPointF)> started;
        std::function<void(QPointF)> moved;
        std::function<void()> ended;
        std::function<void()> cancelled;
    };

    RingDrag(QWidget &view, Handlers handlers);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget &_view;
    Handlers _handlers;
    bool _active = false;
};

} // namespace tazu
