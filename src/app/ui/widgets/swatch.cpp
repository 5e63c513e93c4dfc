/*
 * Paints a round colour choice in layers and limits clicks to the circle. The setters store state
 * and ask for a repaint; everything visible is then decided in the paint step from the colours,
 * the selection and the centre mark. The fill comes first, then the press ink, the ring, the mark
 * and last the focus, so each later layer stays visible over the earlier ones. An icon and a
 * letter exclude each other, and setting one clears the other.
 */
#include "app/ui/widgets/swatch.h"

#include "app/look/argb.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/theme_manager.h"

#include <QPainter>
#include <QPainterPath>

#include <array>

namespace tazu {

namespace {

constexpr double kSelectedRing = 2.5;
constexpr double kRing = 1;
constexpr double kRingOpacity = 0.14;
constexpr double kCheckPx = 20;
constexpr int kLetterPx = 18;
// Above this luminance of the first colour the check mark is black.
constexpr double kLightFill = 0.55;
constexpr std::array<QRgb, 6> kRainbow{0xF44336, 0xFFEB3B, 0x4CAF50, 0x00BCD4, 0x2196F3, 0x9C27B0};

} // namespace

Swatch::Swatch(QWidget *parent) : Pressable(parent) {
    setFixedSize(kSize, kSize);
}

void Swatch::setColors(QList<QColor> colors) {
    _colors = std::move(colors);
    update();
}

void Swatch::setSelected(bool selected) {
    _selected = selected;
    // The ring and check mark are only painted, so the selection is also put into words for
    // assistive tools.
    setAccessibleDescription(selected ? QStringLiteral("выбрано") : QString());
    update();
}

void Swatch::setIcon(Icon icon, const QColor &colour, double px) {
    _icon = std::move(icon);
    _letter.clear();
    _iconColour = colour;
    _iconPx = px;
    update();
}

void Swatch::setLetter(const QString &letter, const QColor &colour) {
    _icon = Icon();
    _letter = letter;
    _iconColour = colour;
    update();
}

void Swatch::clearIcon() {
    _icon = Icon();
    _letter.clear();
    update();
}

QList<QColor> Swatch::rainbow() {
    QList<QColor> colours;
    for (const QRgb rgb : kRainbow) {
        // The table holds no alpha, and fromRgb ignores it and gives opaque colours.
        colours.append(QColor::fromRgb(rgb));
    }
    return colours;
}

QSize Swatch::sizeHint() const {
    return {kSize, kSize};
}

// Compares squared distances from the centre at (21, 21) with 21 squared, 441. The top edge point
// (21, 0) gives 441 and hits; the corner (0, 0) gives 882 and misses.
bool Swatch::hitButton(const QPoint &pos) const {
    const QPointF offset = QPointF(pos) - QRectF(rect()).center();
    const double radius = kSize / 2.0;
    return offset.x() * offset.x() + offset.y() * offset.y() <= radius * radius;
}

void Swatch::paintEvent(QPaintEvent *) {
    const AppTheme &theme = ThemeManager::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, kSize, kSize);
    QPainterPath circle;
    circle.addEllipse(box);
    if (_colors.size() == 1) {
        painter.fillPath(circle, _colors.first());
    } else if (_colors.size() > 1) {
        QLinearGradient gradient(box.topLeft(), box.bottomRight());
        for (qsizetype i = 0; i < _colors.size(); ++i) {
            // This branch has at least two colours, so the divisor is not zero; two colours sit at
            // 0 and 1.
            gradient.setColorAt(double(i) / double(_colors.size() - 1), _colors[i]);
        }
        painter.fillPath(circle, gradient);
    }
    const QColor onSurface = kit::colour(theme.scheme.onSurface);
    ink().paint(painter, circle, onSurface);

    const double ring = _selected ? kSelectedRing : kRing;
    painter.setPen(QPen(_selected ? onSurface : kit::colour(theme.scheme.onSurface, kRingOpacity), ring));
    painter.setBrush(Qt::NoBrush);
    // A pen straddles its path, so the ellipse is inset by half the ring: 1.25 for the selected
    // 2.5. The stroke then stays inside the widget.
    painter.drawEllipse(box.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));

    // An icon or letter shows whether or not the swatch is selected; only the check mark depends
    // on the selection.
    if (!_icon.isNull()) {
        _icon.paint(painter, QRectF(0, 0, _iconPx, _iconPx).translated(box.center() - QPointF(_iconPx, _iconPx) / 2),
                    _iconColour);
    } else if (!_letter.isEmpty()) {
        painter.setPen(_iconColour);
        painter.setFont(kit::font(kLetterPx, QFont::Bold));
        painter.drawText(box, Qt::AlignCenter, _letter);
    } else if (_selected) {
        // Without colours there is no luminance to test, and the mark is white.
        const bool light = !_colors.isEmpty() && argb::luminance(_colors.first().rgba()) > kLightFill;
        const QRectF mark = QRectF(0, 0, kCheckPx, kCheckPx).translated(box.center() - QPointF(kCheckPx, kCheckPx) / 2);
        Glyphs::check().paint(painter, mark, light ? Qt::black : Qt::white);
    }
    paintFocus(painter, circle);
}

} // namespace tazu
