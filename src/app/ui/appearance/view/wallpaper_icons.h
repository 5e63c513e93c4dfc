#pragma once

#include "app/ui/kit/icon.h"

namespace tazu::WallpaperIcons {

// The icons of the wallpaper controls and page that the kit's set lacks.
[[nodiscard]] Icon crop();
[[nodiscard]] Icon palette();
[[nodiscard]] Icon wallpaper();
[[nodiscard]] Icon people();
[[nodiscard]] Icon zoom();
[[nodiscard]] Icon gif();

} // namespace tazu::WallpaperIcons
