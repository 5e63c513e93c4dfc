#pragma once

#include "app/look/theme_spec.h"

#include <QString>

#include <optional>

namespace tazu {

class Appearance;

// The theme a theme editor works on, and the rules its edits follow.
namespace ThemeDraft {

inline constexpr int kMaxName = 40;

struct Start final {
    ThemeSpec draft;
    // Not yet among the user's themes.
    bool isNew = true;
};

// A user theme `themeId` is edited as it is; anything else (no id, an unknown
// one, a built-in theme's) starts a new theme copied from `baseId`, or from
// the chosen day theme when that is not given or not known.
[[nodiscard]] Start start(const Appearance &appearance, const std::optional<QString> &themeId,
                          const std::optional<QString> &baseId);

// The name a theme is stored or shared under.
[[nodiscard]] QString nameOf(const QString &typed);

// The draft as a day or a night theme: a preset gradient goes to the preset
// at the same place in the other look's list (the first when it is none of
// them), keeping only its motion; a file is kept; both bubble colours are
// cleared so that they are derived anew from the accent.
[[nodiscard]] ThemeSpec withDark(const ThemeSpec &draft, bool dark);

} // namespace ThemeDraft

} // namespace tazu
