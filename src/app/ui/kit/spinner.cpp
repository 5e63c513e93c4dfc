#include "app/ui/kit/spinner.h"

#include "app/ui/kit/animation.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/theme_manager.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tazu {

namespace {

// Degrees of the arc: it grows and shrinks between these while turning.
constexpr double kShortArc = 30;
constexpr double kLongArc = 270;
constexpr double kTurns = 2;

} // namespace

Spinner::Spinner(int size, QWidget *parent) : QWidget(parent), _animation(new Animation(this)) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void Spinner::setColour(const QColor &colour) {
    _colour = colour;
    update();
}

void Spinner::setValue(std::optional<double> value) {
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

void Spinner::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    _animate();
}

void Spinner::_animate() {
    _animation->loopWhile(!_value && isVisible(), kit::kSpinnerPeriod, [this](double phase) {
        _phase = phase;
        update();
    });
}

void Spinner::hideEvent(QHideEvent *event) {
    _animation->stop();
    QWidget::hideEvent(event);
}

void Spinner::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(_colour.value_or(kit::colour(ThemeManager::of(this).scheme.primary)), kit::kSpinnerStroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const double inset = kit::kSpinnerStroke / 2;
    const QRectF ring = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    if (_value) {
        painter.drawArc(ring, 90 * 16, static_cast<int>(-360 * 16 * *_value));
        return;
    }
    if (Animation::reducedMotion()) {
        painter.drawArc(ring, 90 * 16, static_cast<int>(-kLongArc * 16));
        return;
    }
    // The arc breathes once per period while the whole turns twice.
    const double sweep = kShortArc + (kLongArc - kShortArc) * (1 - std::cos(2 * std::numbers::pi * _phase)) / 2;
    const double start = 90 - 360 * kTurns * _phase;
    painter.drawArc(ring, static_cast<int>(start * 16), static_cast<int>(-sweep * 16));
}

} // namespace tazu
