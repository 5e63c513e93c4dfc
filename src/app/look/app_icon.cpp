/*
 * Draws the round logo, a gradient disc with a ring and a dot, and encodes it as a PNG.
 * appIconLook supplies the colours of a style, paintAppLogo draws them at any size on a given
 * painter, and renderAppIcon runs that on a transparent square image.
 */
#include "app/look/app_icon.h"

#include "util/error.h"

#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>

namespace tazu {

namespace {

constexpr int kIconEdge = 256;
// These three are fractions of the shorter side of the box, so the logo scales as a whole.
constexpr double kRingDiameter = 0.56;
constexpr double kRingStroke = 0.07;
constexpr double kDotDiameter = 0.14;

} // namespace

// The colours are 0xAARRGGBB values, as QColor::fromRgba reads them.
AppIconLook appIconLook(AppIconStyle style) {
    switch (style) {
    case AppIconStyle::night:
        return {QStringLiteral("Ночь"), 0xFF2B3A55, 0xFF0E1621, 0xFF5EB5F7};
    case AppIconStyle::day:
        return {QStringLiteral("День"), 0xFFFFFFFF, 0xFFDDEBFA, 0xFF3390EC};
    case AppIconStyle::mint:
        return {QStringLiteral("Мята"), 0xFF26B58A, 0xFF0F5A45, 0xFFE2FFF4};
    case AppIconStyle::sunset:
        return {QStringLiteral("Закат"), 0xFFF0A93B, 0xFFE35D9B, 0xFFFFFFFF};
    case AppIconStyle::graphite:
        return {QStringLiteral("Графит"), 0xFF48484B, 0xFF1C1C1E, 0xFFF0A93B};
    case AppIconStyle::violet:
        return {QStringLiteral("Фиалка"), 0xFF4B3D86, 0xFF1B1530, 0xFFB9ABFF};
    }
    // Reached only for a value outside the listed styles.
    return {};
}

// The disc is centred and fits the shorter side, so a box that is not square does not stretch it.
// The painter's state is saved and restored for the caller.
void paintAppLogo(QPainter &painter, const QRectF &box, AppIconStyle style) {
    const AppIconLook look = appIconLook(style);
    const double edge = std::min(box.width(), box.height());
    const QPointF centre = box.center();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    gradient.setColorAt(0, QColor::fromRgba(look.gradientStart));
    gradient.setColorAt(1, QColor::fromRgba(look.gradientEnd));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(centre, edge / 2, edge / 2);

    // The stroke is centred on its radius, so its outer edge meets the ring's diameter.
    const double stroke = kRingStroke * edge;
    // For an edge of 256 this is 71.68 - 8.96 = 62.72.
    const double ringRadius = kRingDiameter * edge / 2 - stroke / 2;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgba(look.ring), stroke));
    painter.drawEllipse(centre, ringRadius, ringRadius);

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(look.ring));
    painter.drawEllipse(centre, kDotDiameter * edge / 2, kDotDiameter * edge / 2);
    painter.restore();
}

QCoro::Task<QByteArray> renderAppIcon(AppIconStyle style) {
    QImage image(kIconEdge, kIconEdge, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is saved, so that all drawing is
        // finished by then.
        QPainter painter(&image);
        paintAppLogo(painter, QRectF(0, 0, kIconEdge, kIconEdge), style);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        throw StateError(QStringLiteral("значок не нарисовался"));
    }
    co_return png;
}

} // namespace tazu
