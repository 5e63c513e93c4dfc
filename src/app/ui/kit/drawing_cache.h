#pragma once

#include <QPixmap>

#include <functional>

class QPainter;
class QWidget;

namespace tazu {

// A widget's drawing kept as a picture until its owner says what it shows
// changed: over a moving background a still widget is then blended in
// instead of drawn again with every step of the background.
class DrawingCache final {
public:
    using Draw = std::function<void(QPainter &)>;

    // Paints the widget's whole rect: from the kept picture while it has the
    // widget's size and pixel ratio, else through `draw` into a new one.
    // Drawing that is not into pixels goes straight through `draw`.
    void paint(QPainter &painter, const QWidget &widget, const Draw &draw);
    // What the drawing shows changed.
    void clear() { _picture = QPixmap(); }

private:
    QPixmap _picture;
};

} // namespace tazu
