#pragma once

#include <QFont>
#include <QStringList>

namespace tazu {

// `text` wrapped into at most `maxLines` lines of `width`, the last one cut
// with an ellipsis when the text runs on; line feeds read as spaces.
[[nodiscard]] QStringList wrappedLines(const QString &text, const QFont &font, double width, int maxLines);

} // namespace tazu
