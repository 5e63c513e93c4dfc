/*
 * Fills the whole widget with a smoothed rounded rectangle, asking the stored function for its
 * colour with the box itself as argument on every paint.
 */
#include "app/ui/widgets/profile/round_box.h"

#include <QPainter>

namespace tazu {

RoundBox::RoundBox(Colour colour, double radius, QWidget *parent)
    : QWidget(parent), _colour(std::move(colour)), _radius(radius) {}

void RoundBox::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(_colour(*this));
    painter.drawRoundedRect(QRectF(rect()), _radius, _radius);
}

} // namespace tazu
