#pragma once

#include <QList>

namespace tazu {

struct ThemeSpec;

// The eight built-in themes, light ones first, in the order they are offered.
[[nodiscard]] const QList<ThemeSpec> &builtInThemes();

} // namespace tazu
