#pragma once

#include "app/ui/widgets/pictures/avatar_frame.h"
#include "app/ui/widgets/pictures/avatar_frame_painter.h"

#include <QColor>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace tazu {

class LookClock;

// An avatar picture with its frame. The frame reaches beyond the avatar's
// box, so it lives in a layer of its own in the nearest ancestor that holds
// all of it, follows the avatar there, ignores the mouse and repaints
// alone. It moves on a 6 s clock made on the first build that may animate,
// while motion is allowed; otherwise it stands still at 0.2 of its turn.
class AvatarFrameView final : public QWidget {
    Q_OBJECT

public:
    static constexpr double kStill = 0.2;

    // Takes `child`, the picture, as its own. No colour: the theme's primary.
    AvatarFrameView(AvatarFrame frame, double size, QWidget *child, bool animate, std::optional<QColor> colour,
                    bool rounded, QWidget *parent = nullptr);
    ~AvatarFrameView() override;

    void setRounded(bool rounded);

    [[nodiscard]] AvatarFrame frame() const { return _frame; }
    [[nodiscard]] QWidget *child() const { return _child; }
    // The layer the frame is drawn in; none while the view has no parent.
    [[nodiscard]] QWidget *layer() const;
    [[nodiscard]] bool hasClock() const { return _clock != nullptr; }
    [[nodiscard]] bool isMoving() const;
    // The moment of the turn drawn now.
    [[nodiscard]] double progress() const { return _progress; }
    [[nodiscard]] QColor colour() const;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Layer;

    void _build();
    void _attach();
    void _dropLayer();
    void _place();
    // The frame's canvas in the coordinates of `ancestor`.
    [[nodiscard]] QRectF _canvasIn(QWidget *ancestor) const;
    void _show(double progress);
    // Where the avatar or an ancestor moved, showed, hid or changed parent.
    void _follow(QEvent::Type type);

    AvatarFrame _frame;
    double _size;
    QWidget *_child;
    bool _animate;
    std::optional<QColor> _colour;
    bool _rounded;
    LookClock *_clock = nullptr;
    bool _running = false;
    double _progress = kStill;
    QPointer<Layer> _layer;
    QList<QPointer<QWidget>> _watched;
};

} // namespace tazu
