/*
 * Shows a wallpaper through a single child widget chosen by its data: a file, moving colours or
 * still ones. A change of wallpaper either passes the new look to the existing file widget or
 * replaces the child through _build(), which also runs at construction, so a child is there for
 * every resize.
 */
#include "app/ui/widgets/wallpaper/wallpaper_view.h"

#include "app/ui/widgets/wallpaper/file_wallpaper.h"
#include "app/ui/widgets/wallpaper/gradient_painter.h"
#include "app/ui/widgets/wallpaper/moving_gradient.h"

namespace tazu {

WallpaperView::WallpaperView(MpvLoader &loader, const Wallpaper &wallpaper, bool thumbnail, QWidget *parent)
    : QWidget(parent), _loader(loader), _wallpaper(wallpaper), _thumbnail(thumbnail) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _build();
}

void WallpaperView::setWallpaper(const Wallpaper &wallpaper) {
    if (wallpaper == _wallpaper) {
        return;
    }
    const Wallpaper previous = std::exchange(_wallpaper, wallpaper);
    // The same file keeps its bytes and, for a video, its player.
    if (auto *file = qobject_cast<FileWallpaper *>(_content);
        file && _wallpaper.file && previous.file == _wallpaper.file && previous.mime == _wallpaper.mime) {
        file->setWallpaper(_wallpaper);
        return;
    }
    _build();
}

void WallpaperView::_build() {
    delete std::exchange(_content, nullptr);
    if (_wallpaper.file) {
        _content = new FileWallpaper(_loader, _wallpaper, _thumbnail, this);
    } else if (_wallpaper.animated && !_thumbnail && _wallpaper.colors.size() > 1) {
        _content = new MovingGradient(_wallpaper.colors, this);
    } else {
        _content = new GradientPainter(_wallpaper.colors, 0, this);
    }
    // A view that already has its size gets no resize event for a new child, and a child added to
    // a visible parent stays hidden until shown.
    _content->setGeometry(rect());
    _content->show();
}

void WallpaperView::resizeEvent(QResizeEvent *) {
    _content->setGeometry(rect());
}

} // namespace tazu
