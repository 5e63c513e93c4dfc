#include "app/ui/call/call_bar.h"

#include "app/calls/call_session.h"
#include "app/ui/call/call_controls.h"
#include "app/ui/call/call_style.h"
#include "app/ui/call/call_text.h"
#include "app/ui/call/call_texts.h"
#include "app/ui/call/call_view_host.h"
#include "app/ui/kit/glyphs.h"

#include <QMouseEvent>
#include <QPainter>

namespace tazu {
namespace {

using namespace call_style;

const QString kMic = QStringLiteral("Микрофон");
const QString kHangup = QStringLiteral("Завершить");
const QString kSeparator = QStringLiteral(" · ");

constexpr int kLabelPx = 14;
constexpr int kButtonInset = 0;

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
    _mic->setIcon(s.micTrack && s.micOn ? Glyphs::mic() : Glyphs::micOff());
    _label->setText(s.peer.displayName + kSeparator + callStatusText(s));
    update();
}

QColor CallBar::colour() const {
    return QColor::fromRgba(_active ? kBarActive : kBarOther);
}

void CallBar::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), colour());
}

void CallBar::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _mic->move(kButtonInset, 0);
    _hangup->move(width() - kButtonInset - _hangup->width(), 0);
    const int left = _mic->width() + 8;
    _label->setGeometry(left, (height() - _label->heightForWidth(width())) / 2, std::max(0, width() - 2 * left),
                        _label->heightForWidth(width()));
}

void CallBar::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        _host.setMinimized(false);
    }
}

} // namespace tazu
