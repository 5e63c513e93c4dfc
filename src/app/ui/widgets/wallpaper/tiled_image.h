#pragma once

#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace tazu {

// A picture repeated in both directions from the top-left corner, each
// tile `tileWidth` logical pixels wide with the picture's proportions,
// optionally blurred and dimmed. It paints nothing when the picture cannot
// be read.
class TiledImage final : public QWidget {
    Q_OBJECT

public:
    // `sigma` in logical pixels (0 leaves the tiles sharp); `dim` 0..1 of black over them.
    TiledImage(const QByteArray &bytes, double tileWidth, double sigma, double dim, QWidget *parent = nullptr);

    // The picture's width in pixels; 0 when it could not be read.
    [[nodiscard]] int pictureWidth() const { return _pictureWidth; }
    [[nodiscard]] bool isShown() const { return !_tile.isNull(); }
    // Rebuilds without reading the picture's size again.
    void setLook(double tileWidth, double sigma, double dim);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _decode();

    QByteArray _bytes;
    double _tileWidth;
    double _sigma;
    double _dim;
    int _pictureWidth = 0;
    QImage _tile;
    QPixmap _cache;
};

} // namespace tazu
