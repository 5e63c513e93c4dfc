#include "app/ui/kit/text_lines.h"

#include <QFontMetricsF>
#include <QTextLayout>

#include <algorithm>

namespace tazu {

QStringList wrappedLines(const QString &text, const QFont &font, double width, int maxLines) {
    QString display = text;
    display.replace(u'\n', u' ');
    QTextLayout layout(display, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const double w = std::max(1.0, width);
    const int most = std::max(1, maxLines);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(w);
        if (lines.size() == most - 1) {
            // The last line takes the rest and is cut.
            lines.append(QFontMetricsF(font).elidedText(display.mid(line.textStart()), Qt::ElideRight, w));
            break;
        }
        lines.append(display.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    return lines;
}

} // namespace tazu
