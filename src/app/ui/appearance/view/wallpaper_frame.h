#pragma once

#include "app/look/wallpaper.h"

#include <QCoroTask>
#include <QSizeF>
#include <QWidget>

#include <optional>

namespace tazu {

class Appearance;
class Providers;
class Slider;

// Width ÷ height of the chat area of `context`'s window, with the chat list
// beside it in the wide layout and the header and composer bars taken off
// unless glass panels lay them over the chat. `appearance` may be absent.
[[nodiscard]] double chatAspect(const QWidget &context, const Appearance *appearance);
// Width ÷ height of the wallpaper's stored still picture; none for a video,
// a missing file or one that does not decode.
[[nodiscard]] QCoro::Task<std::optional<double>> _pictureAspect(Wallpaper wallpaper);

// Lets the user move and zoom the picture of `wallpaper` within a frame
// shaped like the chat, in a dialog over `context`'s window. The edited
// wallpaper on "Готово"; none on "Отмена", a dismissal, or when `context`
// goes meanwhile.
[[nodiscard]] QCoro::Task<std::optional<Wallpaper>> editWallpaperFrame(QWidget &context, Providers &providers,
                                                                       Wallpaper wallpaper);

// The content of that dialog: the frame over a miniature chat, the zoom
// slider and the hint. It edits its own working copy.
class WallpaperFrame final : public QWidget {
    Q_OBJECT

public:
    // The frame's and the covering picture's sizes for a window of `window`,
    // a chat of aspect `chat` and a picture of aspect `picture`.
    struct Geometry {
        QSizeF frame;
        QSizeF picture;
        [[nodiscard]] static Geometry of(QSizeF window, double chat, double picture, bool glass);
    };

    WallpaperFrame(Providers &providers, Wallpaper wallpaper, Geometry geometry, bool glass, QWidget *parent = nullptr);

    [[nodiscard]] const Wallpaper &working() const { return _working; }
    [[nodiscard]] const Geometry &geometry() const { return _geometry; }
    // The whole miniature chat, which takes the drag, pinch and wheel.
    [[nodiscard]] QWidget &preview() const;
    [[nodiscard]] Slider &zoomSlider() const { return *_zoom; }

    // The working copy back at focus (0, 0) and zoom 1.
    void reset();
    // A scroll by `amount` (down is positive) zooms out by a 400th of it.
    void scrollBy(double amount);
    // Pans by the pointer's movement, keeping the point under it in place.
    void panBy(QPointF delta);
    void beginScale();
    void scaleTo(double scale);

private:
    class Chat;

    void _set(const Wallpaper &wallpaper);

    Geometry _geometry;
    Wallpaper _working;
    Chat *_preview;
    Slider *_zoom;
    double _baseZoom = 1;
};

} // namespace tazu
