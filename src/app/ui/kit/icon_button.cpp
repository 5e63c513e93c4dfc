#include "app/ui/kit/icon_button.h"

#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/theme_manager.h"

#include <QPainter>
#include <QPainterPath>

namespace tazu {

namespace {

constexpr int kIconPx = 24;

} // namespace

IconButton::IconButton(Icon icon, const QString &tooltip, QWidget *parent) : Pressable(parent), _icon(std::move(icon)) {
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setFixedSize(kEdge, kEdge);
}

void IconButton::setEdge(int edge) {
    _edge = edge;
    setFixedSize(edge, edge);
    updateGeometry();
    update();
}

QSize IconButton::sizeHint() const {
    return {_edge, _edge};
}

void IconButton::paintEvent(QPaintEvent *) {
    const AppTheme &theme = ThemeManager::of(this);
    QPainter painter(this);
    QPainterPath shape;
    shape.addEllipse(QRectF(rect()));
    const QColor content = kit::colour(theme.scheme.onSurfaceVariant, isEnabled() ? 1 : kit::kDisabledOpacity);
    ink().paint(painter, shape, content);
    const double inset = (_edge - kIconPx) / 2.0;
    _icon.paint(painter, QRectF(inset, inset, kIconPx, kIconPx), content);
    paintFocus(painter, shape);
}

} // namespace tazu
