#pragma once

#include <QPixmap>
#include <QSizeF>

#include <vector>

class QPainter;

namespace tazu {

// The particles one captured row breaks into: square cells of the row in
// reading order, each with its own drift and start. One size always breaks
// the same way.
struct Dust final {
    // About this many cells per row, whatever its size.
    static constexpr double kCells = 4000;
    static constexpr double kMinCell = 3;

    explicit Dust(QSizeF size);

    double cell = kMinCell;
    int count = 0;
    // Top-left corners of the cells, the travel at the end of each life and
    // each start on the 0..1 timeline, one element per particle.
    std::vector<float> x;
    std::vector<float> y;
    std::vector<float> vx;
    std::vector<float> vy;
    std::vector<float> delay;
};

// Draws the particles of a captured row at time t of 0..1 in one batch.
class DustPainter final {
public:
    DustPainter(const QPixmap &image, double pixelRatio, const Dust &dust, double t)
        : _image(image), _ratio(pixelRatio), _dust(dust), _t(t) {}

    // The particles still alive: 0 draws nothing.
    [[nodiscard]] int alive() const;
    void paint(QPainter &painter) const;

private:
    const QPixmap &_image;
    double _ratio;
    const Dust &_dust;
    double _t;
};

} // namespace tazu
