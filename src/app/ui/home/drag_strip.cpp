/*
 * Turns mouse events on the strip into resize signals; _lastX holds the last pointer position and
 * is set only while a left-button drag is under way.
 */
#include "app/ui/home/drag_strip.h"

#include <QMouseEvent>

namespace tazu {

DragStrip::DragStrip(QWidget *parent) : QWidget(parent) {
    setCursor(Qt::SplitHCursor);
    setFixedWidth(kWidth);
}

void DragStrip::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        _lastX = event->globalPosition().x();
    }
}

void DragStrip::mouseMoveEvent(QMouseEvent *event) {
    if (!_lastX) {
        return;
    }
    // Global coordinates stay valid when the strip itself moves with the edge: a press at 500 and
    // moves to 504 and 501 give steps of 4 and -3.
    const double x = event->globalPosition().x();
    const double dx = x - *std::exchange(_lastX, x);
    if (dx != 0) {
        emit dragged(dx);
    }
}

void DragStrip::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && _lastX) {
        _lastX.reset();
        emit released();
    }
}

// Clearing _lastX keeps the release that ends the double click from emitting released after reset.
void DragStrip::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        _lastX.reset();
        emit reset();
    }
}

} // namespace tazu
