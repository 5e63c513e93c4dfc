/*
 * Turns a call session into a set of round, labelled buttons and lays them out for the width at
 * hand. CallControls::setSession gives the buttons their looks, then decides which are shown, and
 * _arrange places those; the same _arrange answers height queries, so measuring and placing agree.
 * Clicks go to the host, except the screen button's, which leaves as a signal. CallButton keeps
 * its drawing between paints and makes it again when its look, interaction state or pulse scale
 * changes.
 */
#include "app/ui/call/call_controls.h"

#include "app/calls/call_session.h"
#include "app/ui/call/call_style.h"
#include "app/ui/call/call_view_host.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/theme_manager.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace tazu {
namespace {

using namespace call_style;

const QString kDecline = QStringLiteral("Отклонить");
const QString kNoVideo = QStringLiteral("Без видео");
const QString kAnswer = QStringLiteral("Ответить");
const QString kOpening = QStringLiteral("Включаю…");
const QString kCamera = QStringLiteral("Камера");
const QString kFlip = QStringLiteral("Повернуть");
const QString kScreenOpening = QStringLiteral("Открываю…");
const QString kScreenStop = QStringLiteral("Не показывать");
const QString kScreen = QStringLiteral("Экран");
const QString kNoMic = QStringLiteral("Нет микрофона");
const QString kControlsMic = QStringLiteral("Микрофон");
const QString kMuted = QStringLiteral("Без звука");
const QString kDevices = QStringLiteral("Устройства");
const QString kControlsHangup = QStringLiteral("Завершить");

constexpr int kControlsGap = 12;
// Room round the circle for the pulse to grow into.
constexpr int kPulseRoom = 3;
constexpr int kLineGap = 16;
// An incoming call's row keeps its buttons within reach of each other.
constexpr int kIncomingRowMax = 440;

QFont labelFont() {
    return kit::font(kButtonLabelPx);
}

} // namespace

CallButton::CallButton(QWidget *parent) : Pressable(parent), _pulse(new Animation(this)) {
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    // _animate reads the motion setting afresh, so a change of it starts or stops the pulse of a
    // button already on screen.
    connect(&Animation::motionSwitch(), &MotionSwitch::changed, this, &CallButton::_animate);
}

void CallButton::setLook(Look look) {
    // Compared before _look is overwritten. Restarting the loop only on a change lets a running
    // pulse go on undisturbed through repeated session updates.
    const bool pulseChanged = look.pulsing != _look.pulsing;
    _look = std::move(look);
    // The look is not part of State, so paintEvent would not notice the change and would reuse the
    // old drawing.
    _drawing.clear();
    setText(_look.label);
    setAccessibleName(_look.label);
    // The width hint comes from the label, which may have changed.
    updateGeometry();
    update();
    if (pulseChanged) {
        _animate();
    }
}

void CallButton::_animate() {
    if (_look.pulsing && isVisible() && !Animation::reducedMotion()) {
        // One loop covers growing and shrinking back, hence twice the pulse time. A curve value of
        // 0 gives scale 1, and a value of 1 gives kButtonPulseScale.
        _pulse->loop(2 * kButtonPulse, [this](double t) {
            _scale = 1 + (kButtonPulseScale - 1) * curveAt(Curve::easeInOut, backAndForth(t));
            update();
        });
    } else {
        _pulse->stop();
        // Stopping can catch the circle half grown, so the scale is put back by hand.
        _scale = 1;
        update();
    }
}

void CallButton::showEvent(QShowEvent *event) {
    Pressable::showEvent(event);
    // A look set while the button was hidden could not start its pulse, because _animate requires
    // visibility; it starts here instead.
    _animate();
}

void CallButton::hideEvent(QHideEvent *event) {
    Pressable::hideEvent(event);
    _pulse->stop();
}

// Does not depend on the look, so buttons placed at the same y have their circles and labels
// level.
int CallButton::rowHeight() {
    return kPulseRoom + kButton + kButtonLabelGap + QFontMetrics(labelFont()).height();
}

QSize CallButton::sizeHint() const {
    const int text = QFontMetrics(labelFont()).horizontalAdvance(_look.label) + 8;
    // A label too long for the upper limit is cut with an ellipsis in _draw.
    return {std::clamp(text, kButtonLabelMin, kButtonLabelMax), rowHeight()};
}

CallButton::State CallButton::_state() const {
    const bool focused = showsFocus();
    // The theme colour counts only while focus shows, so a theme change leaves the drawing of an
    // unfocused button valid.
    return {isDown(), underMouse(), focused, focused ? ThemeManager::of(this).scheme.primary : QRgb(0), _scale};
}

void CallButton::paintEvent(QPaintEvent *) {
    const State state = _state();
    if (state != _drawn) {
        _drawn = state;
        _drawing.clear();
    }
    QPainter painter(this);
    _drawing.paint(painter, *this, [this](QPainter &into) { _draw(into); });
}

void CallButton::_draw(QPainter &painter) const {
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, kPulseRoom + kButton / 2.0);
    const double radius = kButton / 2.0 * _scale;
    // A fill given in the look wins over the highlight; without one, a highlighted button takes
    // the text colour as its background.
    QColor fill = _look.fill.value_or(QColor::fromRgba(_look.highlighted ? kText : kQuietFill));
    if (isDown()) {
        // A factor of 115 divides the brightness by 1.15, so 230 becomes 200.
        fill = fill.darker(115);
    }
    QPainterPath circle;
    circle.addEllipse(centre, radius, radius);
    painter.fillPath(circle, fill);
    if (underMouse() && !isDown()) {
        painter.fillPath(circle, QColor(255, 255, 255, 24));
    }
    paintFocus(painter, circle);
    // The dark icon is only for the light circle of a highlighted button with no fill of its own;
    // elsewhere the icon keeps the text colour.
    const QColor iconColour = QColor::fromRgba(!_look.fill && _look.highlighted ? kDarkIcon : kText);
    const double icon = kButtonIcon * _scale;
    _look.icon.paint(painter, QRectF(centre.x() - icon / 2, centre.y() - icon / 2, icon, icon), iconColour);
    if (_look.badge) {
        // Placed from the unscaled circle, so the badge keeps still while the circle pulses. It
        // reaches 2 pixels past the circle's right edge.
        const QRectF badge(centre.x() + kButton / 2.0 - kBadge + 2, kPulseRoom, kBadge, kBadge);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(kRed));
        painter.drawEllipse(badge);
        QFont bold = labelFont();
        bold.setWeight(QFont::Bold);
        painter.setFont(bold);
        painter.setPen(QColor::fromRgba(kText));
        painter.drawText(badge, Qt::AlignCenter, QStringLiteral("!"));
    }
    painter.setFont(labelFont());
    painter.setPen(QColor::fromRgba(kText));
    const QFontMetrics metrics(labelFont());
    const QRect label(0, kPulseRoom + kButton + kButtonLabelGap, width(), metrics.height());
    painter.drawText(label, Qt::AlignHCenter | Qt::AlignTop, metrics.elidedText(_look.label, Qt::ElideRight, width()));
}

CallIconButton::CallIconButton(Icon icon, const QString &name, QWidget *parent)
    : Pressable(parent), _icon(std::move(icon)) {
    setToolTip(name);
    setAccessibleName(name);
    setFixedSize(kIconButton, kIconButton);
    setCursor(Qt::PointingHandCursor);
}

void CallIconButton::setIcon(Icon icon) {
    _icon = std::move(icon);
    update();
}

void CallIconButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addEllipse(QRectF(rect()));
    const QColor white = QColor::fromRgba(kText);
    ink().paint(painter, shape, white);
    const double inset = (kIconButton - kIconButtonIcon) / 2.0;
    _icon.paint(painter, QRectF(inset, inset, kIconButtonIcon, kIconButtonIcon), white);
    paintFocus(painter, shape);
}

CallControls::CallControls(CallViewHost &host, QWidget *parent)
    : QWidget(parent), _host(host), _decline(_make("decline")), _noVideo(_make("noVideo")), _answer(_make("answer")),
      _camera(_make("camera")), _flip(_make("flip")), _screen(_make("screen")), _mic(_make("mic")),
      _devices(_make("devices")), _hangup(_make("hangup")) {
    connect(_decline, &CallButton::clicked, this, [this] { _host.decline(); });
    connect(_noVideo, &CallButton::clicked, this, [this] { _host.accept(false); });
    // Sent for voice calls too: the handler does not look at whether the call has video.
    connect(_answer, &CallButton::clicked, this, [this] { _host.accept(true); });
    connect(_camera, &CallButton::clicked, this, [this] { _host.toggleCam(); });
    connect(_flip, &CallButton::clicked, this, [this] { _host.flipCamera(); });
    connect(_screen, &CallButton::clicked, this, &CallControls::screenAsked);
    connect(_mic, &CallButton::clicked, this, [this] { _host.toggleMic(); });
    connect(_devices, &CallButton::clicked, this, [this] { _host.showDevices(true); });
    connect(_hangup, &CallButton::clicked, this, [this] { _host.hangup(); });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// The object name is the key that button() searches by. The explicit hide keeps a button from
// appearing together with its parent before setSession has chosen what to show.
CallButton *CallControls::_make(const char *name) {
    auto *button = new CallButton(this);
    button->setObjectName(QString::fromLatin1(name));
    button->hide();
    return button;
}

void CallControls::setSession(const CallSession &s) {
    _incoming = s.phase == CallPhase::incoming;
    // An ended call is neither incoming nor calling, which hides all the buttons.
    const bool calling = s.phase != CallPhase::ended && !_incoming;
    _decline->setLook({Glyphs::callEnd(), kDecline, QColor::fromRgba(kRed)});
    _noVideo->setLook({Glyphs::videocamOff(), kNoVideo, std::nullopt});
    _answer->setLook({s.video ? Glyphs::videocam() : Glyphs::phone(), kAnswer, QColor::fromRgba(kGreen), false, true});
    _camera->setLook({s.camOn ? Glyphs::videocam() : Glyphs::videocamOff(), s.camBusy ? kOpening : kCamera,
                      std::nullopt, !s.camOn});
    _flip->setLook({Glyphs::flipCamera(), kFlip, std::nullopt});
    _screen->setLook({Glyphs::screenShare(), s.screenStarting ? kScreenOpening : s.sharing ? kScreenStop : kScreen,
                      std::nullopt, s.sharing});
    const bool micLive = s.micTrack && s.micOn;
    // Opening takes precedence over a missing track: while the microphone is busy the label says
    // so, and only when that is over without a track does it report no microphone and raise the
    // last flag of the look below.
    const QString micLabel = s.micBusy ? kOpening : !s.micTrack ? kNoMic : s.micOn ? kControlsMic : kMuted;
    _mic->setLook({micLive ? Glyphs::mic() : Glyphs::micOff(), micLabel, std::nullopt, !micLive, false,
                   !s.micTrack && !s.micBusy});
    _devices->setLook({Glyphs::tune(), kDevices, std::nullopt});
    _hangup->setLook({Glyphs::callEnd(), kControlsHangup, QColor::fromRgba(kRed)});

    // Only what changes is shown or hidden, so a pulse runs on across updates.
    _decline->setVisible(_incoming);
    _noVideo->setVisible(_incoming && s.video);
    _answer->setVisible(_incoming);
    _camera->setVisible(calling);
    // Flipping needs a live camera picture and a second camera to turn to.
    _flip->setVisible(calling && s.camTrack && s.camOn && s.cameraCount > 1);
    _screen->setVisible(calling && _host.canShareScreen());
    _mic->setVisible(calling);
    _devices->setVisible(calling);
    _hangup->setVisible(calling);
    updateGeometry();
    // Called directly because a change of buttons may leave the size as it was, and then no resize
    // event would place them.
    _arrange(width(), true);
}

QList<CallButton *> CallControls::buttons() const {
    QList<CallButton *> out;
    // The order of this list is the order on screen, left to right and then line by line.
    for (CallButton *b : {_decline, _noVideo, _answer, _camera, _flip, _screen, _mic, _devices, _hangup}) {
        // isHidden tells of the button's own flag, so the answer is right even while the parent is
        // not yet on screen; isVisible would be false then.
        if (!b->isHidden()) {
            out.append(b);
        }
    }
    return out;
}

CallButton *CallControls::button(const QString &name) const {
    // Gives null for a name that no button has.
    return findChild<CallButton *>(name, Qt::FindDirectChildrenOnly);
}

// Returns the height needed at this width and moves the buttons only if apply is set.
int CallControls::_arrange(int width, bool apply) const {
    const QList<CallButton *> shown = buttons();
    const int row = CallButton::rowHeight();
    if (shown.isEmpty()) {
        return row;
    }
    if (_incoming) {
        // One row, spread evenly.
        const int span = std::min(width, kIncomingRowMax);
        const int left = (width - span) / 2;
        // Two buttons in a width of 600: the span is 440 and starts at 80, the cells are 220 wide,
        // and the buttons are centred at 190 and 410.
        const double cell = double(span) / double(shown.size());
        for (qsizetype i = 0; apply && i < shown.size(); ++i) {
            const QSize hint = shown[i]->sizeHint();
            const int x = left + int(cell * (double(i) + 0.5)) - hint.width() / 2;
            shown[i]->setGeometry(x, 0, hint.width(), row);
        }
        return row;
    }
    // Wrapped lines, each centred.
    QList<QList<CallButton *>> lines{{}};
    int used = 0;
    for (CallButton *b : shown) {
        const int w = b->sizeHint().width();
        // With a width of 200 and buttons of 72, two take 156 and a third would need 240, so it
        // wraps. The first button of a line is taken even if it is wider than the line, so no line
        // stays empty.
        if (!lines.last().isEmpty() && used + kControlsGap + w > width) {
            lines.append(QList<CallButton *>());
            used = 0;
        }
        used += (lines.last().isEmpty() ? 0 : kControlsGap) + w;
        lines.last().append(b);
    }
    int y = 0;
    for (const QList<CallButton *> &line : lines) {
        // Starts one gap below zero to offset the gap counted before the first button: two of 72
        // give 156.
        int lineWidth = -kControlsGap;
        for (CallButton *b : line) {
            lineWidth += kControlsGap + b->sizeHint().width();
        }
        int x = (width - lineWidth) / 2;
        for (CallButton *b : line) {
            const int w = b->sizeHint().width();
            if (apply) {
                b->setGeometry(x, y, w, row);
            }
            x += w + kControlsGap;
        }
        y += row + kLineGap;
    }
    // Takes off the gap added after the last line, so two lines need two rows and one gap.
    return y - kLineGap;
}

int CallControls::heightForWidth(int width) const {
    return _arrange(width, false);
}

QSize CallControls::sizeHint() const {
    return {kIncomingRowMax, _arrange(kIncomingRowMax * 2, false)};
}

void CallControls::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // A new width can move buttons to another line, so they are placed afresh.
    _arrange(width(), true);
}

} // namespace tazu
