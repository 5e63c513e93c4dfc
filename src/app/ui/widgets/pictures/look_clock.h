#pragma once

#include "app/ui/kit/animation.h"

#include <QObject>

#include <chrono>

namespace tazu {

// The repeating clock of a profile decoration. It is started and stopped on
// the next turn of the event loop, so a switch of motion within one turn
// settles once; failures to start or stop are ignored.
class LookClock final : public QObject {
public:
    LookClock(std::chrono::milliseconds period, Animation::Step step, QObject *parent);

    // Makes the clock tick exactly while `run`, from the next turn on.
    void keepRunning(bool run);
    [[nodiscard]] bool isRunning() const { return _animation->isRunning(); }

private:
    Animation *_animation;
    std::chrono::milliseconds _period;
    Animation::Step _step;
    bool _run = false;
    bool _scheduled = false;
};

} // namespace tazu
