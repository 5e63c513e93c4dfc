#pragma once

#include "app/look/enum_names.h"

namespace tazu {

// Colour schemes of the drawn logo and of the tray icon; night is the
// bundle's own tray picture.
enum class AppIconStyle { night, day, mint, sunset, graphite, violet };

template<>
struct EnumNames<AppIconStyle> {
    static constexpr std::array<std::string_view, 6> names = {"night", "day", "mint", "sunset", "graphite", "violet"};
};

} // namespace tazu
