#include "app/ui/kit/text_label.h"

#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/text_lines.h"
#include "app/ui/kit/theme_manager.h"

#include <QPainter>

#include <climits>

namespace tazu {

namespace {

// Lines take whole steps of the 4 px grid, so that what stands under a text stays on it.
int onGrid(int height) {
    return (height + 3) / 4 * 4;
}

} // namespace

TextLabel::TextLabel(const QString &text, int pixelSize, QFont::Weight weight, Tone tone, QWidget *parent)
    : QWidget(parent), _text(text), _font(kit::font(pixelSize, weight)), _tone(tone) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TextLabel::setText(const QString &text) {
    _text = text;
    updateGeometry();
    update();
}

void TextLabel::setTone(Tone tone) {
    _tone = tone;
    update();
}

void TextLabel::setWordWrap(bool on) {
    _wrap = on;
    // A wrapped text takes the height its width needs.
    QSizePolicy policy(QSizePolicy::Preferred, on ? QSizePolicy::Minimum : QSizePolicy::Fixed);
    policy.setHeightForWidth(on);
    setSizePolicy(policy);
    updateGeometry();
}

void TextLabel::setMaxLines(int lines) {
    _maxLines = lines;
    setWordWrap(true);
    update();
}

QString TextLabel::_shown(int width) const {
    if (_maxLines <= 0) {
        return _text;
    }
    return wrappedLines(_text, _font, std::max(1, width), _maxLines).join(QLatin1Char('\n'));
}

void TextLabel::setAlignment(Qt::Alignment alignment) {
    _alignment = alignment;
    update();
}

int TextLabel::_flags() const {
    return static_cast<int>(_alignment) | (_wrap ? Qt::TextWordWrap : 0);
}

// Sizes take the contents margins around the text.
QSize TextLabel::sizeHint() const {
    const QFontMetrics metrics(_font);
    return QSize(metrics.horizontalAdvance(_text), onGrid(metrics.height())).grownBy(contentsMargins());
}

QSize TextLabel::minimumSizeHint() const {
    if (_wrap) {
        return QSize(0, onGrid(QFontMetrics(_font).height())).grownBy(contentsMargins());
    }
    return sizeHint();
}

int TextLabel::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const int room = std::max(1, width - margins.left() - margins.right());
    return onGrid(QFontMetrics(_font).boundingRect(QRect(0, 0, room, INT_MAX / 2), _flags(), _shown(room)).height()) +
           margins.top() + margins.bottom();
}

void TextLabel::paintEvent(QPaintEvent *) {
    const AppTheme &theme = ThemeManager::of(this);
    QRgb colour = theme.scheme.onSurface;
    switch (_tone) {
    case Tone::normal:
        break;
    case Tone::variant:
        colour = theme.scheme.onSurfaceVariant;
        break;
    case Tone::muted:
        colour = theme.colors.muted;
        break;
    case Tone::primary:
        colour = theme.scheme.primary;
        break;
    case Tone::inverse:
        colour = theme.scheme.inverseOnSurface;
        break;
    case Tone::error:
        colour = theme.scheme.error;
        break;
    }
    QPainter painter(this);
    painter.setFont(_font);
    painter.setPen(kit::colour(colour, isEnabled() ? 1 : kit::kDisabledOpacity));
    const QRect box = contentsRect();
    painter.drawText(box, _flags(), _shown(box.width()));
}

} // namespace tazu
