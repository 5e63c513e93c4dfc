#pragma once

#include "app/look/enum_names.h"

namespace tazu {

// Which of the two application themes is on screen: the desktop's choice,
// or always the light or always the dark one.
enum class ThemeMode { system, light, dark };

template<>
struct EnumNames<ThemeMode> {
    static constexpr std::array<std::string_view, 3> names = {"system", "light", "dark"};
};

} // namespace tazu
