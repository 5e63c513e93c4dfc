#pragma once

#include "app/ui/kit/icon.h"

namespace tazu::WallpaperIcons {

// A glyph of one SVG path on the 24 px grid, stroked as the program's outlined icons are.
[[nodiscard]] Icon outlined(const char *path);

// The icons of the wallpaper controls and page that the kit's set lacks.
[[nodiscard]] Icon crop();
[[nodiscard]] Icon palette();
[[nodiscard]] Icon wallpaper();
[[nodiscard]] Icon people();
[[nodiscard]] Icon zoom();
[[nodiscard]] Icon gif();

} // namespace tazu::WallpaperIcons
