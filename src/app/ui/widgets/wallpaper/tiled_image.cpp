/*
 * Turns encoded picture bytes into a wall of repeated tiles. The picture's size is read once at
 * construction; _decode() then makes one tile at screen resolution, and the first paint lays the
 * tiles out, blurs and darkens them into a cached pixmap. Later paints reuse that pixmap until the
 * view's pixel size or the look changes.
 */
#include "app/ui/widgets/wallpaper/tiled_image.h"

#include "app/ui/widgets/blur.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include <cmath>

namespace tazu {

namespace {

QSize measure(const QByteArray &bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    return reader.size();
}

} // namespace

TiledImage::TiledImage(const QByteArray &bytes, double tileWidth, double sigma, double dim, QWidget *parent)
    : QWidget(parent), _bytes(bytes), _tileWidth(tileWidth), _sigma(sigma), _dim(dim) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const QSize size = measure(_bytes);
    _pictureWidth = size.isValid() ? size.width() : 0;
    _decode();
}

void TiledImage::setLook(double tileWidth, double sigma, double dim) {
    _tileWidth = tileWidth;
    _sigma = sigma;
    _dim = dim;
    _decode();
    update();
}

void TiledImage::_decode() {
    _tile = {};
    // The paint compares only sizes, so a new blur or dim shows only because the cache is emptied
    // here.
    _cache = {};
    if (_pictureWidth <= 0 || _tileWidth <= 0) {
        return;
    }
    QBuffer buffer;
    buffer.setData(_bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    // Decoded at the size a tile covers on screen, never larger than the picture.
    const double scale = std::min(1.0, _tileWidth * devicePixelRatioF() / _pictureWidth);
    // A 1000x500 picture with 200-wide tiles at ratio 2 scales by 0.4 to 400x200.
    const QSize target(std::max(1, qRound(full.width() * scale)), std::max(1, qRound(full.height() * scale)));
    reader.setScaledSize(target);
    _tile = reader.read();
    if (!_tile.isNull()) {
        // Makes the tile measure _tileWidth logically whatever was decoded: 400 pixels for 200
        // gives 2, a small 100-pixel picture gives 0.5.
        _tile.setDevicePixelRatio(_tile.width() / _tileWidth);
    }
}

void TiledImage::paintEvent(QPaintEvent *) {
    if (_tile.isNull()) {
        return;
    }
    const double dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    if (_cache.size() != pixels) {
        QImage tiled(pixels, QImage::Format_ARGB32_Premultiplied);
        tiled.setDevicePixelRatio(dpr);
        tiled.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the image is blurred.
            QPainter painter(&tiled);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawTiledPixmap(rect(), QPixmap::fromImage(_tile));
        }
        tiled = blurred(tiled, _sigma * dpr);
        tiled.setDevicePixelRatio(dpr);
        darken(tiled, _dim);
        _cache = QPixmap::fromImage(tiled);
    }
    QPainter(this).drawPixmap(0, 0, _cache);
}

} // namespace tazu
