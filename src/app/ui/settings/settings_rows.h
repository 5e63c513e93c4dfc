#pragma once

#include "app/ui/kit/icon.h"

#include <QString>

class QLayout;
class QWidget;

namespace tazu {

class ListRow;
class TextLabel;

// `label` wrapped to its width and set in from the sides as the rows' texts
// are, with a little room under it.
[[nodiscard]] QWidget *insetNote(TextLabel *label);

// Takes every row out of `rows` and deletes it, for a rebuild.
void clearRows(QLayout &rows);

// Empty space of `height` px between rows.
[[nodiscard]] QWidget *rowSpace(int height);

// A row that opens a page: a chevron at its right end.
[[nodiscard]] ListRow *openerRow(Icon icon, const QString &title, const QString &subtitle);

} // namespace tazu
