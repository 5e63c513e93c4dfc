#pragma once

#include "app/look/wallpaper.h"

#include <QWidget>

namespace tazu {

class MpvLoader;

// Paints one wallpaper over its whole area, clipped to it: still or moving
// colours, or a stored picture, tiles or video. A thumbnail never moves and
// never plays a video.
class WallpaperView final : public QWidget {
    Q_OBJECT

public:
    WallpaperView(MpvLoader &loader, const Wallpaper &wallpaper, bool thumbnail, QWidget *parent = nullptr);

    // Keeps the loaded file when only its look changed.
    void setWallpaper(const Wallpaper &wallpaper);
    [[nodiscard]] const Wallpaper &wallpaper() const { return _wallpaper; }
    [[nodiscard]] bool thumbnail() const { return _thumbnail; }
    // What paints it now (GradientPainter, MovingGradient or FileWallpaper).
    [[nodiscard]] QWidget *content() const { return _content; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _build();

    MpvLoader &_loader;
    Wallpaper _wallpaper;
    bool _thumbnail;
    QWidget *_content = nullptr;
};

} // namespace tazu
