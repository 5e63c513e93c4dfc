/*
 * Draws an app icon style as a round logo with a shadow, and wraps that picture in a tappable
 * button. The button holds the preview as a child that ignores the mouse, so a press on the logo
 * lands on the button. A tap does not turn the ring on by itself: setOn stores the flag and asks
 * for a repaint, and the paint step reads it.
 */
#include "app/ui/appearance/view/icon_choice.h"

#include "app/look/app_icon.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/theme_manager.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace tazu {

namespace {

constexpr int kLogo = 40;
constexpr int kShadow = 3;
constexpr double kRing = 2.5;
constexpr int kRingGap = 2;
// Comes to 40 + 2 * (3 + 2) + 2 = 52. The preview is 46 wide, so centring puts it 3 px in, just
// clear of the 2.5 px ring along the edge.
constexpr int kChoice = kLogo + 2 * (kShadow + kRingGap) + 2;

} // namespace

IconPreview::IconPreview(AppIconStyle style, QWidget *parent) : QWidget(parent), _style(style) {
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize IconPreview::sizeHint() const {
    return {kLogo + 2 * kShadow, kLogo + 2 * kShadow};
}

void IconPreview::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF disc(kShadow, kShadow, kLogo, kLogo);
    // A soft shadow a little below the disc.
    QRadialGradient shadow(disc.center() + QPointF(0, 1.5), kLogo / 2.0 + kShadow);
    shadow.setColorAt(0.8, QColor(0, 0, 0, 60));
    shadow.setColorAt(1, QColor(0, 0, 0, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(shadow);
    painter.drawEllipse(disc.center() + QPointF(0, 1.5), kLogo / 2.0 + kShadow, kLogo / 2.0 + kShadow);
    paintAppLogo(painter, disc, _style);
}

IconChoice::IconChoice(AppIconStyle style, QWidget *parent)
    : Pressable(parent), _preview(new IconPreview(style, this)) {
    setFixedSize(kChoice, kChoice);
    setCursor(Qt::PointingHandCursor);
    setToolTip(appIconLook(style).label);
    setAccessibleName(appIconLook(style).label);
    _preview->move((kChoice - _preview->width()) / 2, (kChoice - _preview->height()) / 2);
}

void IconChoice::setOn(bool on) {
    _on = on;
    update();
}

void IconChoice::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so the path is inset by half the ring's width, 1.25 px;
    // otherwise the outer half would be cut off at the widget's edge.
    const QRectF ring = QRectF(rect()).adjusted(kRing / 2, kRing / 2, -kRing / 2, -kRing / 2);
    if (_on) {
        painter.setPen(QPen(kit::colour(ThemeManager::of(this).scheme.primary), kRing));
        painter.drawEllipse(ring);
    }
    QPainterPath shape;
    shape.addEllipse(QRectF(rect()));
    paintFocus(painter, shape);
}

} // namespace tazu
