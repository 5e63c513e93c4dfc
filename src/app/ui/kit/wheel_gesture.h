#pragma once

#include <QtGlobal>

#include <optional>

class QWheelEvent;

namespace tazu {

// Turns the wheel events of one gesture into one step: a touchpad sends
// dozens of small events for one swipe, a mouse one per notch. A gesture
// ends with its end phase or when the wheel has been quiet for a while;
// events that only coast on after the fingers left never step.
class WheelGesture final {
public:
    // A pause this long between events starts a new gesture.
    static constexpr qint64 kQuietMs = 250;
    // The turn of the wheel, in eighths of a degree, that makes the step:
    // a third of a mouse notch.
    static constexpr int kStepDelta = 40;

    // +1 forward (down or right), -1 back, 0 for no step now.
    [[nodiscard]] int take(const QWheelEvent &event);

private:
    std::optional<quint64> _lastAt;
    int _sum = 0;
    bool _stepped = false;
};

} // namespace tazu
