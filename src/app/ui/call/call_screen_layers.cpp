/*
 * Draws the layers the call screen is stacked from. The moving ones follow one pattern: an
 * Animation callback stores a number and asks for an update, and paintEvent() works out the
 * picture from that number. Their endless loops are started by _animate(), which runs again on
 * show and when the motion switch changes, and they stop on hide so that unseen widgets do no
 * work. The peer's video is a thin wrapper that decides between covering and fitting, while an
 * inner view does the drawing.
 */
#include "app/ui/call/call_screen_layers.h"

#include "app/look/argb.h"
#include "app/rtc/rtc_video_renderer.h"
#include "app/ui/call/call_style.h"
#include "app/ui/call/call_video.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/kit_style.h"

#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tazu {
namespace {

using namespace call_style;

constexpr int kPillHeight = 28;
constexpr int kPillIcon = 16;
constexpr int kPillPadding = 12;
constexpr int kPillGap = 6;
// The backdrop is drawn again once its slide moved this far: the gradient
// then shifts by about one colour level where it changes fastest, so finer
// steps would repaint the whole screen for no visible change.
constexpr double kBackdropSlideStep = 1.0 / 64;

} // namespace

CallBackdrop::CallBackdrop(QWidget *parent)
    : QWidget(parent), _cycle(new Animation(this)), _fade(new Animation(this)) {
    // With this attribute Qt clears nothing beforehand, so paintEvent() has to fill each pixel of
    // the area it is given.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&Animation::motionSwitch(), &MotionSwitch::changed, this, &CallBackdrop::_animate);
}

void CallBackdrop::setColours(const Colours &colours) {
    if (_set == colours) {
        return;
    }
    // The first colours appear at once, as there is nothing to fade from.
    const bool first = !_set;
    _set = colours;
    if (first) {
        _from = _to = colours;
        _mix = 1;
        update();
        return;
    }
    // Read before _to and _mix change: shown() blends the old values, so a change in mid-fade goes
    // on from the colours on screen instead of jumping.
    _from = shown();
    _to = colours;
    _mix = 0;
    _fade->start(0, 1, kBackdropFade, Curve::linear, [this](double v) {
        _mix = v;
        update();
    });
}

CallBackdrop::Colours CallBackdrop::shown() const {
    Colours out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = argb::lerp(_from[i], _to[i], _mix);
    }
    return out;
}

void CallBackdrop::_animate() {
    if (!isVisible()) {
        _cycle->stop();
        return;
    }
    // Stops under reduced motion, where the gradient stands still.
    const auto slideAt = [](double t) { return curveAt(Curve::easeInOut, backAndForth(t)); };
    // One loop holds the way there and back, hence twice the cycle: 9 seconds each way, 18 in all.
    _cycle->loopInSteps(2 * kBackdropCycle, slideAt, kBackdropSlideStep, [this, slideAt](double t) {
        const double slide = slideAt(t);
        // Measured from the last slide painted, so small steps add up until they are worth a
        // repaint.
        if (std::abs(slide - _slide) >= kBackdropSlideStep) {
            _slide = slide;
            update();
        }
    });
}

void CallBackdrop::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    _animate();
}

void CallBackdrop::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    _cycle->stop();
}

void CallBackdrop::paintEvent(QPaintEvent *event) {
    // From (0.8 t - 1, -1) to (1 - 0.8 t, 1), with the box running -1..1.
    const auto at = [this](double x, double y) { return QPointF((x + 1) / 2 * width(), (y + 1) / 2 * height()); };
    // At slide 0 the gradient runs from corner to corner. At slide 1 it runs from 0.4 to 0.6 of
    // the width, much closer to vertical.
    const QPointF from = at(0.8 * _slide - 1, -1);
    const QPointF to = at(1 - 0.8 * _slide, 1);
    // Each row of a linear gradient is its first row moved left by the row's
    // depth times the slope: one strip drawn as a gradient, then copied row
    // by row, costs a fraction of working out every pixel of the screen.
    const double shiftPerRow = (to.y() - from.y()) / std::max(to.x() - from.x(), 1.0);
    const QRect area = event->rect();
    // The strip must reach as far as the lowest row reads. In a 1000 by 800 widget at slide 0 the
    // shift per row is 0.8; row 799 starts at pixel 639 and reads up to 1638, and the strip is
    // 1000 + 640 + 1 = 1641 wide.
    QImage strip(area.width() + static_cast<int>(std::ceil(area.bottom() * shiftPerRow)) + 1, 1, QImage::Format_RGB32);
    {
        // Moved left by the area's edge, so that pixel 0 of the strip stands for column
        // area.left() of the widget.
        QLinearGradient gradient(from - QPointF(area.left(), 0), to - QPointF(area.left(), 0));
        const Colours colours = shown();
        gradient.setColorAt(0, QColor::fromRgba(colours[0]));
        gradient.setColorAt(0.5, QColor::fromRgba(colours[1]));
        gradient.setColorAt(1, QColor::fromRgba(colours[2]));
        // The temporary painter ends with this statement, before the strip is read below.
        QPainter(&strip).fillRect(strip.rect(), gradient);
    }
    QPainter painter(this);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        // Counted from the widget's top and not the area's, so a partial repaint lines up with the
        // rows already on screen.
        const int shift = static_cast<int>(std::lround(y * shiftPerRow));
        painter.drawImage(QPoint(area.left(), y), strip, QRect(shift, 0, area.width(), 1));
    }
}

CallScrims::CallScrims(QWidget *parent) : QWidget(parent) {
    // Double clicks have to pass through to the peer's video underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CallScrims::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    // Black at 60 % fades out by 22 % of the height, and from 62 % it deepens to 67 % at the
    // bottom. In a 1000 px window the rows from 220 to 620 stay clear.
    gradient.setColorAt(0, QColor(0, 0, 0, 153));
    gradient.setColorAt(0.22, QColor(0, 0, 0, 0));
    gradient.setColorAt(0.62, QColor(0, 0, 0, 0));
    gradient.setColorAt(1, QColor(0, 0, 0, 171));
    painter.fillRect(rect(), gradient);
}

CallPulse::CallPulse(QWidget *parent) : QWidget(parent), _rings(new Animation(this)) {
    connect(&Animation::motionSwitch(), &MotionSwitch::changed, this, &CallPulse::_animate);
}

// Takes ownership of the avatar, which must not be null, and deletes the previous one. Passing the
// same widget again just resizes it.
void CallPulse::setAvatar(QWidget *avatar, int size) {
    if (_avatar != avatar) {
        delete _avatar;
        _avatar = avatar;
        _avatar->setParent(this);
        _avatar->show();
    }
    // Set before setFixedSize(), since the resize event it can cause centres the avatar by _size.
    _size = size;
    const int box = int(std::ceil(size * kPulseGrowth));
    setFixedSize(box, box);
    _avatar->setGeometry((box - size) / 2, (box - size) / 2, size, size);
    update();
}

void CallPulse::setRinging(bool on) {
    if (_ringing != on) {
        _ringing = on;
        _animate();
    }
}

void CallPulse::_animate() {
    if (_ringing && isVisible()) {
        _rings->loop(kPulseCycle, [this](double t) {
            _phase = t;
            update();
        });
    } else {
        _rings->stop();
        // Wipes the rings drawn last.
        update();
    }
}

void CallPulse::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    _animate();
}

void CallPulse::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    _rings->stop();
}

void CallPulse::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (_avatar) {
        _avatar->move((width() - _size) / 2, (height() - _size) / 2);
    }
}

void CallPulse::paintEvent(QPaintEvent *) {
    // Still under reduced motion: no rings at all.
    if (!_ringing || Animation::reducedMotion()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QPointF centre = QRectF(rect()).center();
    // Two rings half a cycle apart, each growing out of the avatar and fading.
    for (const double offset : {0.0, 0.5}) {
        // At phase 0.75 the rings are at q 0.75 and 0.25; round a 100 px avatar their radii are
        // 72.5 and 57.5, with alphas 10 and 30. As q nears 1 the radius nears 80, half the
        // widget's 160 px box, so the rings stay inside it.
        const double q = std::fmod(_phase + offset, 1.0);
        const double radius = _size / 2.0 * (1 + (kPulseGrowth - 1) * q);
        painter.setBrush(QColor(255, 255, 255, int(kPulseAlpha * (1 - q))));
        painter.drawEllipse(centre, radius, radius);
    }
}

CallPill::CallPill(Icon icon, const QString &text, QWidget *parent)
    : QWidget(parent), _icon(std::move(icon)), _text(text) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The text has no setter, so the size measured here holds for the pill's whole life.
    setFixedSize(sizeHint());
}

QSize CallPill::sizeHint() const {
    const double text = QFontMetricsF(kit::font(kPillPx)).horizontalAdvance(_text);
    return {int(std::ceil(2 * kPillPadding + kPillIcon + kPillGap + text)), kPillHeight};
}

void CallPill::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    // The backdrop behind repaints often, so the drawing goes through the cache instead of being
    // made directly each time.
    _drawing.paint(painter, *this, [this](QPainter &into) { _draw(into); });
}

void CallPill::_draw(QPainter &painter) const {
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kPillHeight / 2.0, kPillHeight / 2.0);
    painter.fillPath(shape, QColor::fromRgba(kPillFill));
    const QColor white = QColor::fromRgba(kText);
    _icon.paint(painter, QRectF(kPillPadding, (kPillHeight - kPillIcon) / 2.0, kPillIcon, kPillIcon), white);
    painter.setFont(kit::font(kPillPx));
    painter.setPen(white);
    const double left = kPillPadding + kPillIcon + kPillGap;
    painter.drawText(QRectF(left, 0, width() - left - kPillPadding + 1, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     _text);
}

RemoteVideo::RemoteVideo(RtcVideoRenderer &renderer, QWidget *parent)
    : QWidget(parent), _view(new CallVideoView(renderer, false, false, this)) {
    // Lets double clicks land on this widget, which handles them, and not on the inner view.
    _view->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&renderer, &RtcVideoRenderer::frameChanged, this, &RemoteVideo::_fit);
}

void RemoteVideo::setSharedScreen(bool on) {
    _sharedScreen = on;
    _fit();
}

// The user's choice wins; without one, the default is worked out again from the frame's size and
// rotation, the widget's size and whether a screen is shared.
void RemoteVideo::_fit() {
    const RtcVideoRenderer &renderer = _view->renderer();
    _view->setCover(_choice.value_or(
        videoCoversByDefault(renderer.frameSize(), renderer.rotation(), size(), _sharedScreen)));
}

void RemoteVideo::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _view->setGeometry(rect());
    _fit();
}

void RemoteVideo::mouseDoubleClickEvent(QMouseEvent *) {
    // Flips what is shown now and stores it, so later frames and resizes no longer change the
    // mode. A second double click flips it back but does not return to the automatic default.
    _choice = !_view->cover();
    _fit();
}

} // namespace tazu
