#pragma once

#include "app/ui/kit/icon.h"

#include <QString>

class QLayout;
class QWidget;

namespace tazu {

class ListRow;

// Small pieces the settings pages share.
namespace SettingsRows {

// Empty space of `height` px.
[[nodiscard]] QWidget *gap(int height);
// A row that opens a page: a chevron at its right end.
[[nodiscard]] ListRow *opener(Icon icon, const QString &title, const QString &subtitle);
// Empties `layout`. Its widgets are hidden now and deleted later: one of them
// may be sending the signal that led here.
void clear(QLayout &layout);

} // namespace SettingsRows

} // namespace tazu
