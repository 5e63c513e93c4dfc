#pragma once

#include <QFont>

namespace tazu {

// Reactions draw emoji in the emoji font first, as the picker does, and
// fall back to the text font for anything it lacks.
[[nodiscard]] QFont emojiFirstFont(int pixelSize, QFont::Weight weight = QFont::Normal);

} // namespace tazu
