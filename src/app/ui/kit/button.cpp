#include "app/ui/kit/button.h"

#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/theme_manager.h"

#include <QPainter>
#include <QPainterPath>

namespace tazu {

namespace {

struct Look {
    QColor fill;
    QColor content;
    QColor border;
};

Look lookOf(Button::Kind kind, const ColorScheme &s, bool enabled) {
    const QColor disabledFill = kit::colour(s.onSurface, 0.12);
    const QColor disabledContent = kit::colour(s.onSurface, kit::kDisabledOpacity);
    switch (kind) {
    case Button::Kind::filled:
        return enabled ? Look{kit::colour(s.primary), kit::colour(s.onPrimary), Qt::transparent}
                       : Look{disabledFill, disabledContent, Qt::transparent};
    case Button::Kind::tonal:
        return enabled ? Look{kit::colour(s.secondaryContainer), kit::colour(s.onSecondaryContainer), Qt::transparent}
                       : Look{disabledFill, disabledContent, Qt::transparent};
    case Button::Kind::outlined:
        return {Qt::transparent, enabled ? kit::colour(s.primary) : disabledContent,
                enabled ? kit::colour(s.outline) : disabledFill};
    case Button::Kind::text:
        return {Qt::transparent, enabled ? kit::colour(s.primary) : disabledContent, Qt::transparent};
    }
    return {};
}

} // namespace

Button::Button(Kind kind, const QString &label, QWidget *parent) : Pressable(parent), _kind(kind) {
    setText(label);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
}

void Button::setDanger(bool on) {
    _danger = on;
    update();
}

void Button::setIcon(const Icon &icon) {
    _icon = icon;
    updateGeometry();
    update();
}

QFont Button::_font() const {
    switch (_kind) {
    case Kind::filled:
    case Kind::tonal:
        return kit::font(kit::kFilledLabelPx, QFont::Medium);
    case Kind::outlined:
        return kit::font(kit::kOutlinedLabelPx, QFont::Medium);
    case Kind::text:
        return kit::font(kit::kTextButtonLabelPx, QFont::Medium);
    }
    return kit::font(kit::kFilledLabelPx, QFont::Medium);
}

double Button::_radius() const {
    switch (_kind) {
    case Kind::filled:
    case Kind::tonal:
        return kit::kFilledRadius;
    case Kind::outlined:
        return height() / 2.0;
    case Kind::text:
        return kit::kTextButtonRadius;
    }
    return 0;
}

QSize Button::sizeHint() const {
    const int padding = _kind == Kind::text ? kit::kTextButtonPaddingH : kit::kButtonPaddingH;
    int width = QFontMetrics(_font()).horizontalAdvance(text()) + 2 * padding;
    if (!_icon.isNull()) {
        width += kit::kButtonIconPx + kit::kButtonIconGap;
    }
    int height = kit::kFilledMinHeight;
    if (_kind == Kind::outlined) {
        height = kit::kOutlinedMinHeight;
    } else if (_kind == Kind::text) {
        height = kit::kTextButtonMinHeight;
    }
    // Whole multiples of the 4 px grid.
    width = (width + 3) / 4 * 4;
    return {std::max(width, kit::kFilledMinWidth), height};
}

QSize Button::minimumSizeHint() const {
    return sizeHint();
}

void Button::paintEvent(QPaintEvent *) {
    const AppTheme &theme = ThemeManager::of(this);
    Look look = lookOf(_kind, theme.scheme, isEnabled());
    if (_danger && isEnabled()) {
        look.content = kit::colour(theme.scheme.error);
        if (look.border.alpha() > 0) {
            look.border = look.content;
        }
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = _radius();
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(shape, look.fill);
    if (look.border.alpha() > 0) {
        painter.setPen(QPen(look.border, 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    }
    ink().paint(painter, shape, look.content);

    const QFont font = _font();
    const QFontMetrics metrics(font);
    const int textWidth = metrics.horizontalAdvance(text());
    const int iconWidth = _icon.isNull() ? 0 : kit::kButtonIconPx + kit::kButtonIconGap;
    double x = (width() - textWidth - iconWidth) / 2.0;
    if (!_icon.isNull()) {
        _icon.paint(painter, QRectF(x, (height() - kit::kButtonIconPx) / 2.0, kit::kButtonIconPx, kit::kButtonIconPx),
                    look.content);
        x += iconWidth;
    }
    painter.setFont(font);
    painter.setPen(look.content);
    painter.drawText(QRectF(x, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    paintFocus(painter, shape);
}

} // namespace tazu
