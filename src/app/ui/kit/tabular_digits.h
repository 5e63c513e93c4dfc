#pragma once

#include <QPointF>
#include <QString>

class QFontMetricsF;
class QPainter;

namespace tazu {

// Digits that keep their place while they change (a running clock): Qt 6.4
// has no font feature for tabular figures, so every digit gets a cell as
// wide as the widest digit, centred in it; other characters keep their width.
namespace TabularDigits {
[[nodiscard]] double width(const QFontMetricsF &metrics, const QString &text);
// Draws `text` with the painter's font and pen, its baseline starting at `origin`.
void paint(QPainter &painter, QPointF origin, const QString &text);
} // namespace TabularDigits

} // namespace tazu
