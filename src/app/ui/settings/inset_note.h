#pragma once

class QWidget;

namespace tazu {

class TextLabel;

// `label` wrapped to its width and set in from the sides as the rows' texts
// are, with a little room under it.
[[nodiscard]] QWidget *insetNote(TextLabel *label);

} // namespace tazu
