/*
 * Turns mouse presses on the record button into calls on the session, and draws the bubble that
 * floats over the window meanwhile. A press starts a timer: if it fires before the release, the
 * gesture is a hold whose moves become drags; otherwise the release is a tap. The session's
 * changed signal creates, places or deletes the bubble, and its level signal animates the halo's
 * diameter, which the bubble reads from the button when painting. Hiding the button or losing the
 * pointer ends the gesture through one common path.
 */
#include "app/ui/chat/composer/composer_media.h"

#include "app/ui/kit/animation.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/icon.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/widgets/haptics.h"
#include "util/detached.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>

namespace tazu {

namespace {

const QString kVoiceLabel = QStringLiteral("Удерживайте, чтобы записать голосовое. Нажатие — переключить на кружок");
const QString kCircleLabel = QStringLiteral("Удерживайте, чтобы записать кружок. Нажатие — переключить на голосовое");

constexpr double kIdleIcon = 26;
constexpr double kBubble = 64;
constexpr double kBubbleIcon = 30;
// The halo grows by this much at full level.
constexpr double kHaloGrowth = 56;
constexpr double kHaloOpacity = 0.22;
constexpr std::chrono::milliseconds kHaloChange{90};
constexpr double kHintWidth = 40;
constexpr double kHintHeight = 64;
constexpr double kHintLock = 22;
constexpr double kHintArrow = 16;
// The hint's bottom stands this far above the button's bottom, and rises with the finger.
constexpr double kHintRise = 84;
constexpr int kShadowSteps = 4;
constexpr double kShadowAlpha = 0.07;

// The open padlock, the filled record dot and the upward arrow of the record controls.
const Icon &openLock() {
    // Parsed once, on the first call; the reference stays valid for the rest of the run.
    static const Icon icon = Icon::fromSvg(
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M6 11h12v9H6zM8.5 11V8a3.5 3.5 0 0 1 6.8-1.2" fill="none" stroke="#000" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/></svg>)");
    return icon;
}

const Icon &recordDot() {
    static const Icon icon = Icon::fromSvg(
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><circle cx="12" cy="12" r="8"/></svg>)");
    return icon;
}

const Icon &arrowUp() {
    static const Icon icon = Icon::fromSvg(
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M12 19V5M6 11l6-6 6 6" fill="none" stroke="#000" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/></svg>)");
    return icon;
}

// A soft shadow under a rounded shape: a few widening rims of faint black.
void softShadow(QPainter &painter, const QRectF &box, double radius) {
    // The pen stays off after the call, and callers rely on it: they set only a brush before
    // drawing the shape itself.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, qRound(255 * kShadowAlpha)));
    // The rims overlap, so the shade builds up from one faint layer at the outer edge towards the
    // shape. The extra 2 pushes them down: the widest reaches 2 above the box and 6 below it.
    for (int i = kShadowSteps; i >= 1; --i) {
        const QRectF rim = box.adjusted(-i, -i + 2, i, i + 2);
        painter.drawRoundedRect(rim, radius + i, radius + i);
    }
}

// Mixes channel by channel, from `from` at 0 to `to` at 1, and gives an opaque colour. Expects t
// within 0..1, which lockProgress() ensures by clamping.
QColor blend(const QColor &from, const QColor &to, double t) {
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t));
}

} // namespace

// The record bubble, its halo and the lock hint, over the whole window and
// taking no input; drawn where the button is, moved by the finger.
class RecordButton::Bubble final : public QWidget {
public:
    // A child of the window, not of the button, because it draws far outside the button's 48
    // pixels. It keeps a reference to the button, which therefore has to delete it first.
    Bubble(RecordButton &button, QWidget &window) : QWidget(&window), _button(button) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        place();
    }

    // Only the room the finger can take the bubble and the hint to, so that
    // its repaints stay small.
    void place() {
        const QRect home(_button.mapTo(parentWidget(), QPoint(0, 0)), _button.size());
        // The largest halo has a radius of 32 + 28 = 60, and the shadow makes it 64. To the left
        // the cancel slide is added, 174 in all. Upwards it takes 84 + 35 + 64 + 4 = 187, with
        // only half the lock slide since the hint rises at half the finger's pace.
        const int side = int(kBubble / 2 + kHaloGrowth / 2) + kShadowSteps;
        const int left = int(RecordSession::kCancelSlide) + side;
        const int up = int(kHintRise + RecordSession::kLockSlide / 2 + kHintHeight) + kShadowSteps;
        // Clipping to the window moves this widget's origin when the button is near an edge, so
        // paintEvent works out the button's place from pos() again.
        setGeometry(QRect(home.center() - QPoint(left, 0), home.center()).adjusted(0, -up, side, side) &
                    parentWidget()->rect());
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const RecordSession &session = _button._session;
        const AppTheme &theme = ThemeManager::of(this);
        const QColor primary = kit::colour(theme.scheme.primary);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QRectF home(_button.mapTo(parentWidget(), QPoint(0, 0)) - pos(), QSizeF(_button.size()));
        // A button at the window's edge: the bubble and the hint move in just enough to show whole.
        const double right = parentWidget()->width() - pos().x();
        // Shifts left only, never right. A button whose centre is 24 from the window's right edge
        // needs 32 + 4 = 36 there, so everything moves 12 to the left.
        home.translate(std::min(0.0, right - kBubble / 2 - kShadowSteps - home.center().x()), 0);
        const QPointF centre = home.center() + QPointF(session.dx(), session.dy());

        if (session.phase() == RecPhase::recording) {
            // dy is zero or negative: at dy = -40 the hint's bottom stands 84 + 20 = 104 above the
            // button's bottom.
            const double bottom = home.bottom() - (kHintRise - session.dy() / 2);
            const QRectF panel(home.center().x() - kHintWidth / 2, bottom - kHintHeight, kHintWidth, kHintHeight);
            softShadow(painter, panel, kHintWidth / 2);
            painter.setBrush(kit::colour(theme.scheme.surface));
            painter.drawRoundedRect(panel, kHintWidth / 2, kHintWidth / 2);
            const double progress = session.lockProgress();
            const QColor tint = blend(kit::colour(theme.scheme.onSurfaceVariant), primary, progress);
            const Icon &lock = progress >= 1 ? Glyphs::lock() : openLock();
            lock.paint(painter, QRectF(panel.center().x() - kHintLock / 2, panel.top() + 10, kHintLock, kHintLock),
                       tint);
            arrowUp().paint(painter,
                            QRectF(panel.center().x() - kHintArrow / 2, panel.bottom() - 10 - kHintArrow, kHintArrow,
                                   kHintArrow),
                            tint);
        }
        // At rest the halo is as wide as the bubble, which is drawn after it and hides it; only a
        // level above zero makes a rim show.
        if (session.voiceRunning()) {
            const double halo = _button._halo;
            painter.setPen(Qt::NoPen);
            painter.setBrush(kit::colour(theme.scheme.primary, kHaloOpacity));
            painter.drawEllipse(centre, halo / 2, halo / 2);
        }
        const QRectF bubble(centre - QPointF(kBubble / 2, kBubble / 2), QSizeF(kBubble, kBubble));
        softShadow(painter, bubble, kBubble / 2);
        painter.setBrush(primary);
        painter.drawEllipse(bubble);
        // Locked comes before the mode, because a tap then sends whatever is being recorded.
        const Icon icon = session.phase() == RecPhase::locked ? Glyphs::send()
                          : session.mode() == RecMode::voice ? Glyphs::mic()
                                                             : Glyphs::videocam();
        icon.paint(painter, QRectF(centre - QPointF(kBubbleIcon / 2, kBubbleIcon / 2), QSizeF(kBubbleIcon, kBubbleIcon)),
                   Qt::white);
    }

private:
    RecordButton &_button;
};

RecordButton::RecordButton(RecordSession &session, QWidget *parent)
    : QWidget(parent), _session(session), _pressTimer(new QTimer(this)), _haloMotion(new Animation(this)),
      _halo(kBubble) {
    setFixedSize(kSize, kSize);
    setFocusPolicy(Qt::NoFocus);
    _pressTimer->setSingleShot(true);
    connect(_pressTimer, &QTimer::timeout, this, &RecordButton::_longPress);
    connect(&session, &RecordSession::changed, this, &RecordButton::_sync);
    connect(&session, &RecordSession::levelChanged, this, [this](double level) {
        // Starts from the current diameter, so a level that arrives during a change continues
        // without a jump. A level of 0.5 aims at 64 + 28 = 92.
        _haloMotion->start(_halo, kBubble + kHaloGrowth * level, kHaloChange, Curve::linear, [this](double d) {
            _halo = d;
            // The animation can outlast the bubble, which goes as soon as the session is idle.
            if (_bubble) {
                _bubble->update();
            }
        });
    });
    _sync();
}

RecordButton::~RecordButton() {
    // The window owns the bubble and would keep it, with a dangling reference, after the button is
    // gone. If the window went first, the guarded pointer is null and nothing happens.
    delete _bubble.data();
}

void RecordButton::_sync() {
    setAccessibleName(_session.mode() == RecMode::voice ? kVoiceLabel : kCircleLabel);
    const bool active = _session.phase() != RecPhase::idle;
    if (active && !_bubble && window()) {
        _bubble = new Bubble(*this, *window());
        _bubble->show();
    }
    // Deleting also clears the guarded pointer, so the block below is skipped. The halo returns to
    // its resting size for the next recording.
    if (!active) {
        delete _bubble.data();
        _halo = kBubble;
    }
    if (_bubble) {
        _bubble->place();
        _bubble->raise();
        _bubble->update();
    }
    update();
}

void RecordButton::paintEvent(QPaintEvent *) {
    if (_session.phase() != RecPhase::idle) {
        // The bubble over the window stands in its place.
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor muted = kit::colour(ThemeManager::of(this).scheme.onSurfaceVariant);
    const Icon &icon = _session.mode() == RecMode::voice ? Glyphs::mic() : recordDot();
    icon.paint(painter, QRectF(QPointF(width() / 2.0 - kIdleIcon / 2, height() / 2.0 - kIdleIcon / 2),
                               QSizeF(kIdleIcon, kIdleIcon)),
               muted);
}

void RecordButton::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    _pressed = true;
    _holding = false;
    // Kept in screen coordinates, so the drag offset stays right even if the button itself moves
    // during the hold.
    _pressAt = event->globalPosition();
    _pressTimer->start(_session.timings().longPress);
}

void RecordButton::_longPress() {
    if (!_pressed) {
        return;
    }
    // Set whatever the session's phase, because begin() returns at once unless it is idle.
    _holding = true;
    startDetached(_session.begin(), QStringLiteral("запись"));
}

void RecordButton::mouseMoveEvent(QMouseEvent *event) {
    if (_holding) {
        _session.drag(event->globalPosition() - _pressAt);
    }
}

void RecordButton::mouseReleaseEvent(QMouseEvent *event) {
    // After an interruption _pressed is already false, so a late release does not count as a tap.
    if (event->button() != Qt::LeftButton || !_pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    _pressed = false;
    _pressTimer->stop();
    // The session decides what the end of a hold means: a note still starting is dropped once the
    // recorder is ready, a running one is sent, a locked one goes on.
    if (_holding) {
        _holding = false;
        _session.release();
        return;
    }
    // A tap while the recorder is starting matches neither branch and does nothing.
    if (_session.phase() == RecPhase::locked) {
        startDetached(_session.finish(), QStringLiteral("запись"));
    } else if (_session.phase() == RecPhase::idle) {
        _session.toggleMode();
        Haptics::selection();
    }
}

// The flags are cleared before the session is told, so a hide followed by a lost grab reports one
// interruption, not two.
void RecordButton::_interrupt() {
    _pressTimer->stop();
    _pressed = false;
    if (_holding) {
        _holding = false;
        _session.interrupted();
    }
}

void RecordButton::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    _interrupt();
}

bool RecordButton::event(QEvent *event) {
    // Another window or popup took the pointer: the gesture is cancelled.
    if (event->type() == QEvent::UngrabMouse) {
        _interrupt();
    }
    return QWidget::event(event);
}

} // namespace tazu
