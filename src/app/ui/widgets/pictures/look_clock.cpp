/*
 * Turns a wish to run or rest into one start or stop of a looping animation, made when the event
 * loop next turns.
 */
#include "app/ui/widgets/pictures/look_clock.h"

#include <QTimer>

namespace tazu {

LookClock::LookClock(std::chrono::milliseconds period, Animation::Step step, QObject *parent)
    : QObject(parent), _animation(new Animation(this)), _period(period), _step(std::move(step)) {}

void LookClock::keepRunning(bool run) {
    _run = run;
    if (_scheduled || run == _animation->isRunning()) {
        return;
    }
    _scheduled = true;
    // Run true then false within one turn, from rest, starts nothing: the callback reads the last
    // wish.
    QTimer::singleShot(0, this, [this] {
        _scheduled = false;
        if (_run && !_animation->isRunning()) {
            _animation->loop(_period, _step);
        } else if (!_run && _animation->isRunning()) {
            _animation->stop();
        }
    });
}

} // namespace tazu
