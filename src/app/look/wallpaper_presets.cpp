/*
 * Holds the ready-made gradients and builds wallpapers from chosen colours, alone or under a
 * stored file.
 */
#include "app/look/wallpaper_presets.h"

namespace tazu::WallpaperPresets {

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const QList<QList<QRgb>> &dark() {
    static const QList<QList<QRgb>> list{
        {0xFF0E1621, 0xFF16222F},
        {0xFF1B1530, 0xFF2A1E4A, 0xFF13233A, 0xFF23143A},
        {0xFF0F1F1A, 0xFF15302A, 0xFF102425},
        {0xFF1C1C1E, 0xFF2A2A2D},
        {0xFF2A1510, 0xFF3A1F2A, 0xFF1E1A2E, 0xFF301C12},
        {0xFF0B1A2E, 0xFF16304D, 0xFF0E2238},
    };
    return list;
}

const QList<QList<QRgb>> &light() {
    // The first pair equals the colours of a default-made Wallpaper; a change to one needs the
    // same change in the other to keep them alike.
    static const QList<QList<QRgb>> list{
        {0xFFC6DDB4, 0xFFE3EDC8},
        {0xFFC7E3FF, 0xFFE8D4FF, 0xFFFFE3F1, 0xFFD2F4E6},
        {0xFFBFE8D2, 0xFFE7F5C9, 0xFFD4EEF7},
        {0xFFFFE0C2, 0xFFFFC9D6, 0xFFF6E7B8, 0xFFE5D4FF},
        {0xFFDDE4EC, 0xFFF1F3F6},
        {0xFFB9D7F5, 0xFFDDEBFA, 0xFFC3E8E0},
    };
    return list;
}

Wallpaper plain(QList<QRgb> colors) {
    Wallpaper wallpaper;
    wallpaper.colors = std::move(colors);
    return wallpaper;
}

Wallpaper picked(QList<QRgb> colors, QString file, QString mime, bool dark) {
    constexpr double kDarkDim = 0.3;
    Wallpaper wallpaper = plain(std::move(colors));
    wallpaper.file = std::move(file);
    wallpaper.mime = std::move(mime);
    // 0.3 lies within the 0 to 0.8 that Wallpaper::fromJson allows, so it survives saving and
    // reading.
    wallpaper.dim = dark ? kDarkDim : 0;
    return wallpaper;
}

} // namespace tazu::WallpaperPresets
