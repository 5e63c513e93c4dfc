#pragma once

#include "app/ui/kit/icon.h"

namespace tazu::AppearanceIcons {

// The icons of the appearance section and the theme editor that the kit's set lacks.
[[nodiscard]] Icon autoBrightness();
[[nodiscard]] Icon sun();
[[nodiscard]] Icon textSize();
[[nodiscard]] Icon roundedCorner();
[[nodiscard]] Icon density();
[[nodiscard]] Icon agenda();
[[nodiscard]] Icon font();
[[nodiscard]] Icon timer();
[[nodiscard]] Icon sparkle();
[[nodiscard]] Icon dashboard();
[[nodiscard]] Icon motionOff();
[[nodiscard]] Icon blur();
[[nodiscard]] Icon swipeLeft();
[[nodiscard]] Icon swipeRight();
[[nodiscard]] Icon apps();
[[nodiscard]] Icon face();
[[nodiscard]] Icon formatSize();
[[nodiscard]] Icon sidebar();
[[nodiscard]] Icon share();
[[nodiscard]] Icon eyedropper();

} // namespace tazu::AppearanceIcons
