#include "app/ui/kit/wheel_gesture.h"

#include <QWheelEvent>

#include <cstdlib>

namespace tazu {

int WheelGesture::take(const QWheelEvent &event) {
    const Qt::ScrollPhase phase = event.phase();
    const quint64 at = event.timestamp();
    // Timestamps come from the window system and may wrap: any step back starts anew.
    const bool fresh = phase == Qt::ScrollBegin || !_lastAt || at < *_lastAt ||
                       at - *_lastAt > quint64(kQuietMs);
    if (fresh) {
        _sum = 0;
        _stepped = false;
    }
    if (phase == Qt::ScrollEnd) {
        _lastAt.reset();
        return 0;
    }
    _lastAt = at;
    if (_stepped || phase == Qt::ScrollMomentum) {
        return 0;
    }
    const QPoint delta = event.angleDelta();
    _sum += std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    if (std::abs(_sum) < kStepDelta) {
        return 0;
    }
    _stepped = true;
    // A wheel turned towards the user (negative) moves forward.
    return _sum < 0 ? 1 : -1;
}

} // namespace tazu
