#pragma once

#include "app/look/app_theme.h"

#include <QList>
#include <QRgb>

#include <optional>

namespace tazu {

struct ThemeLook;

// Builds application themes: the two fixed palettes of the built-in day
// and night themes, and the colours every other theme derives from its
// accent and wallpaper.
class TazuTheme final {
public:
    TazuTheme() = delete;

    [[nodiscard]] static AppTheme light();
    [[nodiscard]] static AppTheme dark();
    // Every colour the look leaves none is derived from the accent and the
    // first and last wallpaper colours.
    [[nodiscard]] static AppTheme custom(QRgb accent, std::optional<QRgb> bubble, std::optional<QRgb> bubbleIn,
                                         const ThemeLook &look, bool dark, const QList<QRgb> &wallpaperColors);

private:
    [[nodiscard]] static AppTheme _build(Brightness brightness, const TazuColors &colors, const ColorScheme &scheme);
};

} // namespace tazu
