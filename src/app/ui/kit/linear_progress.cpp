#include "app/ui/kit/linear_progress.h"

#include "app/ui/kit/animation.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/theme_manager.h"

#include <QPainter>

#include <algorithm>

namespace tazu {

namespace {

using namespace std::chrono_literals;

constexpr int kThickness = 3;
constexpr double kTrackOpacity = 0.24;
// The moving segment's share of the width, and one pass across.
constexpr double kSegment = 0.3;
constexpr auto kPassPeriod = 1500ms;

} // namespace

LinearProgress::LinearProgress(QWidget *parent) : QWidget(parent), _animation(new Animation(this)) {
    setFixedHeight(kThickness);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

QSize LinearProgress::sizeHint() const {
    return {120, kThickness};
}

void LinearProgress::setValue(std::optional<double> value) {
    if (value) {
        value = std::clamp(*value, 0.0, 1.0);
    }
    if (value == _value) {
        return;
    }
    _value = value;
    _animate();
    update();
}

void LinearProgress::setColours(const QColor &bar, const QColor &track) {
    _colours = std::make_pair(bar, track);
    update();
}

void LinearProgress::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    _animate();
}

void LinearProgress::hideEvent(QHideEvent *event) {
    _animation->stop();
    QWidget::hideEvent(event);
}

void LinearProgress::_animate() {
    _animation->loopWhile(!_value && isVisible(), kPassPeriod, [this](double phase) {
        _phase = phase;
        update();
    });
}

void LinearProgress::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const QRgb primary = ThemeManager::of(this).scheme.primary;
    const QColor bar = _colours ? _colours->first : kit::colour(primary);
    const QRectF track = rect();
    painter.fillRect(track, _colours ? _colours->second : kit::colour(primary, kTrackOpacity));
    if (_value) {
        painter.fillRect(QRectF(0, 0, track.width() * *_value, track.height()), bar);
        return;
    }
    // The segment enters from the left edge and leaves past the right one.
    const double width = track.width() * kSegment;
    const double left = -width + (track.width() + width) * _phase;
    painter.fillRect(QRectF(left, 0, width, track.height()).intersected(track), bar);
}

} // namespace tazu
