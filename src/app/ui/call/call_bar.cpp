/*
 * Paints a call's state as a fixed-height strip with one line of text between two round buttons.
 * setSession copies out what the strip shows, so later paints and resizes need no session. The
 * buttons and a click on the strip only call the host; the strip itself changes when a session is
 * passed in again.
 */
#include "app/ui/call/call_bar.h"

#include "app/calls/call_session.h"
#include "app/ui/call/call_controls.h"
#include "app/ui/call/call_style.h"
#include "app/ui/call/call_text.h"
#include "app/ui/call/call_texts.h"
#include "app/ui/call/call_view_host.h"
#include "app/ui/kit/glyphs.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

namespace tazu {
namespace {

using namespace call_style;

const QString kMic = QStringLiteral("Микрофон");
const QString kHangup = QStringLiteral("Завершить");
const QString kSeparator = QStringLiteral(" · ");

constexpr int kLabelPx = 14;
constexpr int kLabelGap = 8;

} // namespace

CallBar::CallBar(CallViewHost &host, QWidget *parent)
    : QWidget(parent), _host(host), _mic(new CallIconButton(Glyphs::mic(), kMic, this)),
      _label(new CallText(kLabelPx, QFont::Medium, 1, this)),
      _hangup(new CallIconButton(Glyphs::callEnd(), kHangup, this)) {
    setObjectName(QStringLiteral("callBar"));
    setFixedHeight(kBarHeight);
    setCursor(Qt::PointingHandCursor);
    _label->setTabular(true);
    connect(_mic, &CallIconButton::clicked, this, [this] { _host.toggleMic(); });
    connect(_hangup, &CallIconButton::clicked, this, [this] { _host.hangup(); });
}

void CallBar::setSession(const CallSession &s) {
    _active = s.phase == CallPhase::active;
    // A session with no microphone track shows the off icon even if micOn is set.
    _mic->setIcon(s.micTrack && s.micOn ? Glyphs::mic() : Glyphs::micOff());
    _name = s.peer.displayName;
    _status = callStatusText(s);
    _showText();
    update();
}

void CallBar::_showText() {
    // A long name gives way, so that the running time always shows.
    const QFontMetricsF metrics(_label->font());
    const QString tail = kSeparator + _status;
    // In a label 200 wide with a tail of 60, the name gets 140. The clamp keeps room from going
    // negative when the tail alone is wider than the label.
    const double room = std::max(0.0, _label->width() - metrics.horizontalAdvance(tail));
    _label->setText(metrics.elidedText(_name, Qt::ElideRight, room) + tail);
}

QColor CallBar::colour() const {
    return QColor::fromRgba(_active ? kBarActive : kBarOther);
}

void CallBar::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), colour());
}

void CallBar::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _mic->move(0, 0);
    _hangup->move(width() - _hangup->width(), 0);
    const int left = _mic->width() + kLabelGap;
    _label->setGeometry(left, (height() - _label->heightForWidth(width())) / 2, std::max(0, width() - 2 * left),
                        _label->heightForWidth(width()));
    // Must follow setGeometry, since the name is cut to the label's new width.
    _showText();
}

void CallBar::mouseReleaseEvent(QMouseEvent *event) {
    // Dragging off the strip before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        _host.setMinimized(false);
    }
}

} // namespace tazu
