/*
 * Paints white text directly, as a plain label and as a pressable button. Both measure the text
 * with the font they paint it in, so the size they ask of a layout matches what is drawn. A change
 * that affects the label's size is passed on through updateGeometry, without which the layout
 * would keep the old one.
 */
#include "app/ui/widgets/pictures/light_text.h"

#include "app/ui/kit/kit_style.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace tazu {

namespace {

constexpr int kPaddingH = 12;
constexpr int kButtonHeight = 40;
constexpr double kDisabledOpacity = 0.4;
constexpr int kWrapFlags = Qt::AlignCenter | Qt::TextWordWrap;

} // namespace

LightLabel::LightLabel(const QString &text, int pixelSize, QFont::Weight weight, double opacity, QWidget *parent)
    : QWidget(parent), _text(text), _font(kit::font(pixelSize, weight)), _opacity(opacity) {
    // Presses go through the label to the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void LightLabel::setText(const QString &text) {
    if (_text == text) {
        return;
    }
    _text = text;
    updateGeometry();
    update();
}

void LightLabel::setWordWrap(bool on) {
    _wrap = on;
    QSizePolicy policy = sizePolicy();
    // Layouts ask for heightForWidth only while the policy has this flag. sizePolicy() returns a
    // copy, so it must be set back.
    policy.setHeightForWidth(on);
    setSizePolicy(policy);
    updateGeometry();
}

QSize LightLabel::sizeHint() const {
    const QFontMetrics metrics(_font);
    return {metrics.horizontalAdvance(_text), metrics.height()};
}

int LightLabel::heightForWidth(int width) const {
    // The 10000 is just ample room to wrap in, as the height of the text alone is used; the width
    // is held to at least 1.
    return QFontMetrics(_font).boundingRect(QRect(0, 0, std::max(1, width), 10000), kWrapFlags, _text).height();
}

void LightLabel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setFont(_font);
    QColor colour(Qt::white);
    colour.setAlphaF(static_cast<float>(_opacity));
    painter.setPen(colour);
    painter.drawText(rect(), _wrap ? kWrapFlags : static_cast<int>(Qt::AlignCenter), _text);
}

LightTextButton::LightTextButton(const QString &label, int pixelSize, QWidget *parent)
    : Pressable(parent), _font(kit::font(pixelSize, QFont::Medium)) {
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
}

QSize LightTextButton::sizeHint() const {
    // A text 60 wide gives a button of 84 × 40.
    return {QFontMetrics(_font).horizontalAdvance(text()) + 2 * kPaddingH, kButtonHeight};
}

void LightTextButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kit::kTextButtonRadius, kit::kTextButtonRadius);
    // The ink goes beneath the text and the focus mark over it, both within the same rounded
    // shape.
    ink().paint(painter, shape, Qt::white);
    painter.setFont(_font);
    QColor colour(Qt::white);
    colour.setAlphaF(isEnabled() ? 1.0F : static_cast<float>(kDisabledOpacity));
    painter.setPen(colour);
    painter.drawText(rect(), Qt::AlignCenter, text());
    paintFocus(painter, shape);
}

} // namespace tazu
