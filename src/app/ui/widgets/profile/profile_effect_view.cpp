/*
 * Plays a particle effect by holding one painter, frozen at a moment of the loop, and swapping it
 * as time passes. Clock ticks and the still moment both go through _show, which schedules a
 * repaint only when the new painter says it would draw differently.
 */
#include "app/ui/widgets/profile/profile_effect_view.h"

#include "app/ui/kit/animation.h"
#include "app/ui/widgets/pictures/look_clock.h"

#include <QPainter>

#include <chrono>

namespace tazu {

namespace {

constexpr std::chrono::milliseconds kLoop{10000};

} // namespace

ProfileEffectView::ProfileEffectView(ProfileEffect effect, double density, QWidget *parent)
    : QWidget(parent), _effect(effect), _density(density), _painter(effect, kStill, density),
      _clock(new LookClock(kLoop, [this](double value) {
          // A tick that arrives once motion is off must not replace the still frame.
          if (_running) {
              _show(value);
          }
      }, this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&Animation::motionSwitch(), &MotionSwitch::changed, this, &ProfileEffectView::_build);
    _build();
}

bool ProfileEffectView::isMoving() const {
    return _clock->isRunning();
}

void ProfileEffectView::_build() {
    _running = !Animation::reducedMotion();
    _clock->keepRunning(_running);
    // With the clock stopped no tick would draw, so the still moment is set here.
    if (!_running) {
        _show(kStill);
    }
}

void ProfileEffectView::_show(double progress) {
    const ProfileEffectPainter next(_effect, progress, _density);
    if (next.shouldRepaint(_painter)) {
        _painter = next;
        update();
    }
}

void ProfileEffectView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    _painter.paint(painter, size());
}

} // namespace tazu
