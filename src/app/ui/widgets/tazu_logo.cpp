/*
 * Paints the logo at a fractional edge inside a whole-pixel widget, asking the appearance for the
 * style at each paint.
 */
#include "app/ui/widgets/tazu_logo.h"

#include "app/look/app_icon.h"
#include "app/look/appearance.h"

#include <QPainter>

#include <cmath>

namespace tazu {

TazuLogo::TazuLogo(double size, const Appearance *appearance, QWidget *parent)
    : QWidget(parent), _appearance(appearance) {
    setEdge(size);
    if (appearance) {
        connect(appearance, &Appearance::changed, this, qOverload<>(&TazuLogo::update));
    }
}

void TazuLogo::setEdge(double size) {
    _size = size;
    // Rounded up so the logo is not clipped: an edge of 40.5 gives a 41 pixel widget, still
    // painted at 40.5.
    const int edge = static_cast<int>(std::ceil(size));
    setFixedSize(edge, edge);
    update();
}

AppIconStyle TazuLogo::style() const {
    // The weak pointer also turns null when the appearance is destroyed.
    return _appearance ? _appearance->appIcon() : AppIconStyle::night;
}

QSize TazuLogo::sizeHint() const {
    return size();
}

void TazuLogo::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    paintAppLogo(painter, QRectF(0, 0, _size, _size), style());
}

} // namespace tazu
