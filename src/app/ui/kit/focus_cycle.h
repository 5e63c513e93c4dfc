#pragma once

#include <QList>

class QWidget;

namespace tazu {

// The controls under `within` that take the focus from the keyboard, in reading order.
[[nodiscard]] QList<QWidget *> focusChain(const QWidget &within);
// Moves the focus to the next or previous of them, round and round, never out of `within`.
void cycleFocus(const QWidget &within, bool next);

} // namespace tazu
