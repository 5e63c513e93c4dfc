#pragma once

#include "app/look/app_theme.h"

#include <QtGlobal>

namespace tazu {

struct ThemeSpec;

// The application theme of `spec` for previews, built once per distinct
// theme content. Theme cards and the editor repaint often, so recent
// results are kept; the cache is emptied whole above 64 entries.
[[nodiscard]] AppTheme themeDataOf(const ThemeSpec &spec);
// How many results the cache holds now.
[[nodiscard]] qsizetype themeDataCached();

} // namespace tazu
