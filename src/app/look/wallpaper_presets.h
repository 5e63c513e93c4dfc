#pragma once

#include "app/look/wallpaper.h"

#include <QList>
#include <QRgb>

namespace tazu::WallpaperPresets {

// The six gradients offered for a dark look and for a light one, in their order.
[[nodiscard]] const QList<QList<QRgb>> &dark();
[[nodiscard]] const QList<QList<QRgb>> &light();
[[nodiscard]] inline const QList<QList<QRgb>> &forLook(bool isDark) {
    return isDark ? dark() : light();
}

// A still gradient of these colours with every other field at its plain value.
[[nodiscard]] Wallpaper plain(QList<QRgb> colors);
// A newly stored file over these colours, dimmed a little in a dark look
// so that messages stay readable, every other field plain.
[[nodiscard]] Wallpaper picked(QList<QRgb> colors, QString file, QString mime, bool dark);

} // namespace tazu::WallpaperPresets
