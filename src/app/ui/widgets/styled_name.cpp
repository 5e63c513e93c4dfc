/*
 * Draws a name in its own colours and keeps those colours legible on the surface behind it. The
 * value class resolves the colours once when built, then wraps the text by the same helper for
 * measuring and for painting, so both agree for the same width. With several colours the letters
 * are first drawn into an image and then filled with a gradient. The widget stores only the raw
 * inputs and builds a new value for each measurement or paint, which lets it pick up the current
 * theme.
 */
#include "app/ui/widgets/styled_name.h"

#include "app/ui/kit/text_lines.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/widgets/profile_palette.h"

#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace tazu {

namespace {

constexpr double kReadableContrast = 3;
constexpr double kLightnessStep = 0.05;
constexpr int kMaxSteps = 12;
// A surface at least this bright darkens the name; a darker one lightens it.
constexpr double kBrightSurface = 0.4;

// Turns a gamma-encoded sRGB channel from 0 to 1 into linear light, with the straight segment for
// the darkest values.
double channel(double c) {
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &c) {
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The ratio does not depend on the argument order. It runs from 1 for equal luminance to 21 for
// black on white: 1.05 / 0.05.
double contrastOf(const QColor &a, const QColor &b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

QColor readableOn(const QColor &colour, const QColor &surface) {
    if (contrastOf(colour, surface) >= kReadableContrast) {
        return colour;
    }
    // The direction is chosen once from the surface, so the walk never turns back. On white the
    // step is -0.05, and a lightness of 0.70 becomes 0.65, then 0.60.
    const double step = luminance(surface) >= kBrightSurface ? -kLightnessStep : kLightnessStep;
    const QColor hsl = colour.toHsl();
    const double hue = hsl.hslHueF();
    const double saturation = hsl.hslSaturationF();
    double lightness = hsl.lightnessF();
    QColor current = colour;
    // Twelve steps move the lightness by 0.6 at the most; the last colour reached is returned even
    // when the loop runs out.
    for (int i = 0; i < kMaxSteps; ++i) {
        if (contrastOf(current, surface) >= kReadableContrast) {
            break;
        }
        lightness = std::clamp(lightness + step, 0.0, 1.0);
        // Hue, saturation and alpha come from the original colour each time, so only the lightness
        // changes and rounding does not build up.
        current = QColor::fromHslF(hue, saturation, lightness, colour.alphaF());
    }
    return current;
}

// A line limit below 1 is raised to 1. The surface is used only here and is not stored, so another
// surface needs a new value.
StyledName::StyledName(QString text, QList<qint64> colors, Style style, QColor surface, int maxLines,
                       Qt::Alignment align)
    : _text(std::move(text)), _style(std::move(style)), _maxLines(std::max(1, maxLines)), _align(align) {
    for (const qint64 value : colors) {
        _colours.append(readableOn(ProfilePalette::color(value), surface));
    }
}

QStringList StyledName::_lines(double width) const {
    return wrappedLines(_text, _style.font, width, _maxLines);
}

// The width is that of the widest line rounded up, but not above the given width, and a negative
// width counts as 0. Empty text still takes the height of one line.
QSizeF StyledName::size(double width) const {
    const QFontMetricsF metrics(_style.font);
    double w = 0;
    const QStringList lines = _lines(width);
    for (const QString &line : lines) {
        w = std::max(w, metrics.horizontalAdvance(line));
    }
    return {std::min(std::ceil(w), std::max(0.0, width)), std::ceil(metrics.height() * std::max<qsizetype>(1, lines.size()))};
}

void StyledName::paint(QPainter &painter, const QRectF &box) const {
    const QStringList lines = _lines(box.width());
    const QFontMetricsF metrics(_style.font);
    // Shared by the direct path and the mask path, which differ only in the painter and the
    // origin.
    const auto drawLines = [&](QPainter &p, QPointF origin) {
        p.setFont(_style.font);
        double y = origin.y();
        for (const QString &line : lines) {
            const QRectF lineBox(origin.x(), y, box.width(), metrics.height());
            p.drawText(lineBox, int(_align | Qt::AlignVCenter) | Qt::TextSingleLine, line);
            y += metrics.height();
        }
    };
    painter.save();
    // Besides being cheaper, this exit guarantees at least two colours below, where the gradient
    // stops divide by the count minus one.
    if (_colours.size() < 2) {
        painter.setPen(_colours.isEmpty() ? _style.colour : _colours.front());
        drawLines(painter, box.topLeft());
        painter.restore();
        return;
    }
    // White letters, then the gradient kept only where they are.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The mask is sized in device pixels to stay sharp: a 100 by 20 box at ratio 2 needs 200 by
    // 40. An empty box still gets one pixel, because a null image cannot be painted on.
    QImage mask((box.size() * ratio).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    mask.setDevicePixelRatio(ratio);
    mask.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the mask is drawn onto the target.
        QPainter p(&mask);
        p.setRenderHints(painter.renderHints());
        p.setPen(Qt::white);
        drawLines(p, QPointF(0, 0));
        // SourceIn takes the colour of the fill and the alpha of what is already there, so the
        // gradient keeps the smooth edges of the letters.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // Over the letters' own span, not the box, so a wide box still shows every colour.
        double textWidth = 0;
        for (const QString &line : lines) {
            textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
        }
        textWidth = std::min(textWidth, box.width());
        double start = 0;
        if (_align & Qt::AlignHCenter) {
            start = (box.width() - textWidth) / 2;
        } else if (_align & Qt::AlignRight) {
            start = box.width() - textWidth;
        }
        // Centred text 60 wide in a box of 200 starts at 70, so the gradient runs from 70 to 130.
        QLinearGradient gradient(start, 0, start + textWidth, 0);
        for (qsizetype i = 0; i < _colours.size(); ++i) {
            // Stops are spread evenly: three colours land at 0, 0.5 and 1.
            gradient.setColorAt(double(i) / double(_colours.size() - 1), _colours[i]);
        }
        p.fillRect(QRectF(QPointF(0, 0), box.size()), gradient);
    }
    painter.drawImage(box.topLeft(), mask);
    painter.restore();
}

StyledNameView::StyledNameView(QString text, QList<qint64> colors, StyledName::Style style, int maxLines,
                               QWidget *parent)
    : QWidget(parent), _text(std::move(text)), _colors(std::move(colors)), _style(std::move(style)),
      _maxLines(maxLines) {
    setAccessibleName(_text);
}

void StyledNameView::setSurface(std::optional<QColor> surface) {
    _surface = std::move(surface);
    update();
}

StyledName StyledNameView::_name() const {
    const AppTheme &theme = ThemeManager::of(this);
    StyledName::Style style = _style;
    // The theme colour goes into a local copy. The stored style keeps its invalid colour, so a
    // later theme change is followed too.
    if (!style.colour.isValid()) {
        style.colour = QColor::fromRgba(theme.scheme.onSurface);
    }
    return StyledName(_text, _colors, style, _surface.value_or(QColor::fromRgba(theme.scheme.surface)), _maxLines,
                      _align);
}

void StyledNameView::setAlignment(Qt::Alignment align) {
    _align = align;
    update();
}

QSize StyledNameView::sizeHint() const {
    // Measured at the largest width a widget can have, so the hint is the natural width of the
    // text rather than a wrapped one.
    return _name().size(QWIDGETSIZE_MAX).toSize();
}

int StyledNameView::heightForWidth(int width) const {
    return qCeil(_name().size(width).height());
}

void StyledNameView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    _name().paint(painter, rect());
}

} // namespace tazu
