#pragma once

class QVBoxLayout;
class QWidget;

namespace tazu {

// Fills `screen` with a frameless scroll area whose page holds one column of
// at most `maxWidth`, centred with `margin` around it. Returns the column's
// layout (no margins, no spacing, a stretch above what is added next).
QVBoxLayout *addCentredColumn(QWidget &screen, int maxWidth, int margin);
// Lays out a page: `bar` on top and under it such a scrolling column, whose
// content starts at the top. Returns the column's layout, empty.
QVBoxLayout *addPageColumn(QWidget &page, QWidget *bar, int maxWidth, int margin);

} // namespace tazu
