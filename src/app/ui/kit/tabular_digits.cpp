#include "app/ui/kit/tabular_digits.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace tazu::TabularDigits {

namespace {

double digitCell(const QFontMetricsF &metrics) {
    double widest = 0;
    for (char d = '0'; d <= '9'; ++d) {
        widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(d)));
    }
    return widest;
}

double advance(const QFontMetricsF &metrics, QChar c, double cell) {
    return c.isDigit() ? cell : metrics.horizontalAdvance(c);
}

} // namespace

double width(const QFontMetricsF &metrics, const QString &text) {
    const double cell = digitCell(metrics);
    double total = 0;
    for (const QChar c : text) {
        total += advance(metrics, c, cell);
    }
    return total;
}

void paint(QPainter &painter, QPointF origin, const QString &text) {
    const QFontMetricsF metrics(painter.font());
    const double cell = digitCell(metrics);
    double x = origin.x();
    for (const QChar c : text) {
        const double own = metrics.horizontalAdvance(c);
        const double step = advance(metrics, c, cell);
        painter.drawText(QPointF(x + (step - own) / 2, origin.y()), QString(c));
        x += step;
    }
}

} // namespace tazu::TabularDigits
