#pragma once

#include "app/look/wallpaper.h"

#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <optional>

class QMovie;

namespace tazu {

class GradientPainter;
class MpvLoader;
class TiledImage;
class VideoWallpaper;

// A wallpaper of a stored file: a picture covering the area (a GIF
// moving), tiles, or a looping video, with its focus, zoom, blur and dim.
// The file is loaded once; the gradient of its colours shows until then and
// whenever the file cannot be shown. Thumbnails start no player, blur less
// and tile smaller.
class FileWallpaper final : public QWidget {
    Q_OBJECT

public:
    static constexpr double kBlurScale = 28;
    static constexpr double kThumbnailBlurScale = 8;
    static constexpr double kThumbnailTileShare = 1.0 / 3;
    static constexpr int kPlayMarkSize = 28;

    // `wallpaper` must have a file.
    FileWallpaper(MpvLoader &loader, const Wallpaper &wallpaper, bool thumbnail, QWidget *parent = nullptr);
    ~FileWallpaper() override;

    // Another look of the same file: rebuilt from the bytes already held.
    void setWallpaper(const Wallpaper &wallpaper);
    [[nodiscard]] const Wallpaper &wallpaper() const { return _wallpaper; }
    // The file has been read (or found missing).
    [[nodiscard]] bool isLoaded() const { return _loaded; }
    // Something of the file is on screen rather than the gradient.
    [[nodiscard]] bool showsContent() const;

signals:
    void loaded();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _take(std::optional<QByteArray> bytes);
    void _build();
    void _clear();
    [[nodiscard]] QSize _decodeSize(const QSize &full) const;
    void _decodeStill();
    void _compose();
    [[nodiscard]] double _sigma() const;
    [[nodiscard]] double _tileWidth() const;
    void _shadeVideo();

    MpvLoader &_loader;
    Wallpaper _wallpaper;
    bool _thumbnail;
    bool _loaded = false;
    QByteArray _bytes;
    GradientPainter *_placeholder;
    QWidget *_content = nullptr;
    QWidget *_shade;
    QMovie *_movie = nullptr;
    QSize _movieSize;
    QImage _picture;
    QPixmap _composed;
};

} // namespace tazu
