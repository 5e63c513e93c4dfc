#pragma once

#include "app/look/color_scheme.h"
#include "app/look/tazu_colors.h"

namespace tazu {

// The colours of one application theme: the component scheme and the
// program's own chat colours.
struct AppTheme final {
    Brightness brightness = Brightness::light;
    ColorScheme scheme;
    TazuColors colors;

    friend bool operator==(const AppTheme &, const AppTheme &) = default;
};

} // namespace tazu
