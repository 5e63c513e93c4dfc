#include "app/ui/kit/checkbox.h"

#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/icon.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/theme_manager.h"

#include <QPainter>
#include <QPainterPath>

namespace tazu {

namespace {

constexpr int kLabelGap = 4;
constexpr double kBorder = 2;

} // namespace

Checkbox::Checkbox(const QString &label, QWidget *parent) : Pressable(parent) {
    setText(label);
    setCheckable(true);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
}

QSize Checkbox::sizeHint() const {
    return sizeFor(text());
}

QSize Checkbox::sizeFor(const QString &label) {
    const int room = label.isEmpty() ? 0
                                     : kLabelGap + QFontMetrics(kit::font(kit::kCheckboxLabelPx)).horizontalAdvance(label);
    return {(kit::kCheckboxTarget + room + 3) / 4 * 4, kit::kCheckboxTarget};
}

void Checkbox::paintEvent(QPaintEvent *) {
    const ColorScheme &s = ThemeManager::of(this).scheme;
    const double opacity = isEnabled() ? 1 : kit::kDisabledOpacity;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF target(0, 0, kit::kCheckboxTarget, kit::kCheckboxTarget);
    QPainterPath halo;
    halo.addEllipse(target);
    ink().paint(painter, halo, kit::colour(isChecked() ? s.primary : s.onSurface));

    const double inset = (kit::kCheckboxTarget - kit::kCheckboxBox) / 2.0;
    const QRectF box(inset, inset, kit::kCheckboxBox, kit::kCheckboxBox);
    if (isChecked()) {
        QPainterPath filled;
        filled.addRoundedRect(box, kit::kCheckboxRadius, kit::kCheckboxRadius);
        painter.fillPath(filled, kit::colour(s.primary, opacity));
        Glyphs::check().paint(painter, box.adjusted(1, 1, -1, -1), kit::colour(s.onPrimary, opacity));
    } else {
        painter.setPen(QPen(kit::colour(s.onSurfaceVariant, opacity), kBorder));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(kBorder / 2, kBorder / 2, -kBorder / 2, -kBorder / 2), kit::kCheckboxRadius,
                                kit::kCheckboxRadius);
    }
    if (!text().isEmpty()) {
        painter.setFont(kit::font(kit::kCheckboxLabelPx));
        painter.setPen(kit::colour(s.onSurface, opacity));
        const double left = kit::kCheckboxTarget + kLabelGap;
        painter.drawText(QRectF(left, 0, width() - left, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
    paintFocus(painter, halo);
}

} // namespace tazu
