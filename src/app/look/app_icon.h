#pragma once

#include "app/look/app_icon_style.h"

#include <QByteArray>
#include <QCoroTask>
#include <QRgb>
#include <QString>

class QPainter;
class QRectF;

namespace tazu {

// The colours of one app icon style.
struct AppIconLook final {
    // Shown to the user.
    QString label;
    // The disc's gradient, top-left to bottom-right.
    QRgb gradientStart = 0;
    QRgb gradientEnd = 0;
    // The ring and the centre dot.
    QRgb ring = 0;
};

[[nodiscard]] AppIconLook appIconLook(AppIconStyle style);

// The round logo in `style` filling the square `box`: the gradient disc, a
// ring 0.56 of the edge across (its stroke, 0.07 of the edge, inside that)
// and a centre dot 0.14 across.
void paintAppLogo(QPainter &painter, const QRectF &box, AppIconStyle style);

// The logo in `style` as a 256 × 256 PNG.
[[nodiscard]] QCoro::Task<QByteArray> renderAppIcon(AppIconStyle style);

} // namespace tazu
