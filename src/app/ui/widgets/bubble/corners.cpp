#include "app/ui/widgets/bubble/corners.h"

#include <algorithm>

namespace tazu {

QPainterPath Corners::path(const QRectF &box) const {
    const double limit = std::max(0.0, std::min(box.width(), box.height()) / 2);
    const auto fit = [limit](double r) { return std::clamp(r, 0.0, limit); };
    const double tl = fit(topLeft);
    const double tr = fit(topRight);
    const double br = fit(bottomRight);
    const double bl = fit(bottomLeft);
    QPainterPath path;
    path.moveTo(box.left() + tl, box.top());
    path.lineTo(box.right() - tr, box.top());
    path.arcTo(QRectF(box.right() - 2 * tr, box.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(box.right(), box.bottom() - br);
    path.arcTo(QRectF(box.right() - 2 * br, box.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(box.left() + bl, box.bottom());
    path.arcTo(QRectF(box.left(), box.bottom() - 2 * bl, 2 * bl, 2 * bl), -90, -90);
    path.lineTo(box.left(), box.top() + tl);
    path.arcTo(QRectF(box.left(), box.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

} // namespace tazu
