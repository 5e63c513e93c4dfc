#include "app/ui/kit/choice_chip.h"

#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/theme_manager.h"

#include <QPainter>
#include <QPainterPath>

namespace tazu {

namespace {

constexpr int kHeight = 32;
constexpr int kRadius = 8;
constexpr int kPaddingH = 12;
constexpr int kCheckPx = 18;
constexpr int kCheckGap = 6;
constexpr int kLabelPx = 14;

QFont labelFont() {
    return kit::font(kLabelPx, QFont::Medium);
}

} // namespace

ChoiceChip::ChoiceChip(const QString &label, QWidget *parent) : Pressable(parent) {
    setText(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ChoiceChip::setSelected(bool on) {
    if (_selected == on) {
        return;
    }
    _selected = on;
    updateGeometry();
    update();
}

QSize ChoiceChip::sizeHint() const {
    const int check = _selected ? kCheckPx + kCheckGap : 0;
    return {QFontMetrics(labelFont()).horizontalAdvance(text()) + 2 * kPaddingH + check, kHeight};
}

void ChoiceChip::paintEvent(QPaintEvent *) {
    const ColorScheme &s = ThemeManager::of(this).scheme;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    const QColor content = kit::colour(_selected ? s.onSecondaryContainer : s.onSurfaceVariant);
    if (_selected) {
        painter.fillPath(shape, kit::colour(s.secondaryContainer));
    } else {
        painter.setPen(QPen(kit::colour(s.outline), 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius - 0.5, kRadius - 0.5);
    }
    ink().paint(painter, shape, content);
    double x = kPaddingH;
    if (_selected) {
        Glyphs::check().paint(painter, QRectF(x, (height() - kCheckPx) / 2.0, kCheckPx, kCheckPx), content);
        x += kCheckPx + kCheckGap;
    }
    painter.setFont(labelFont());
    painter.setPen(content);
    painter.drawText(QRectF(x, 0, width() - x - kPaddingH, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    paintFocus(painter, shape);
}

} // namespace tazu
