#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

namespace tazu {

// A box with rounded corners under content of the caller's, in a colour
// taken each time it is drawn, so it follows the theme of its window.
class RoundBox final : public QWidget {
public:
    using Colour = std::function<QColor(const QWidget &box)>;

    RoundBox(Colour colour, double radius, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Colour _colour;
    double _radius;
};

} // namespace tazu
