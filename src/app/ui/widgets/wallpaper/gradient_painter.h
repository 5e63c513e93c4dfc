#pragma once

#include <QList>
#include <QPixmap>
#include <QRgb>
#include <QWidget>

class QPainter;

namespace tazu {

// A wallpaper's colours: one fills, two still ones run diagonally from the
// top right, otherwise soft blobs placed by a phase (0..1, where 1 looks
// like 0). As a view it paints a still phase from a cached pixmap.
class GradientPainter final : public QWidget {
    Q_OBJECT

public:
    GradientPainter(QList<QRgb> colors, double phase, QWidget *parent = nullptr);

    // Paints `colors` at `phase` over the rectangle from (0, 0) of `size`.
    static void paint(QPainter &painter, const QSizeF &size, const QList<QRgb> &colors, double phase);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<QRgb> _colors;
    double _phase;
    QPixmap _cache;
};

} // namespace tazu
