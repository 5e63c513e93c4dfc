#pragma once

#include "app/ui/widgets/profile/profile_effect.h"
#include "app/ui/widgets/profile/profile_effect_painter.h"

#include <QWidget>

namespace tazu {

class LookClock;

// A layer of moving particles over a card: it ignores the mouse, repaints
// alone on every tick of its 10 s clock while motion is allowed, and shows
// the fixed moment 0.35 otherwise. Its parent gives it its area.
class ProfileEffectView final : public QWidget {
    Q_OBJECT

public:
    static constexpr double kStill = 0.35;

    ProfileEffectView(ProfileEffect effect, double density, QWidget *parent = nullptr);

    [[nodiscard]] ProfileEffect effect() const { return _effect; }
    [[nodiscard]] bool isMoving() const;
    // The moment of the loop drawn now.
    [[nodiscard]] double progress() const { return _painter.progress(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _build();
    void _show(double progress);

    ProfileEffect _effect;
    double _density;
    ProfileEffectPainter _painter;
    LookClock *_clock;
    bool _running = false;
};

} // namespace tazu
