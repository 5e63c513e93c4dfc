#include "app/ui/widgets/bubble/bubble_metrics.h"

#include "app/ui/kit/text_lines.h"

#include <QFontMetricsF>
#include <QtMath>

namespace tazu::BubbleMetrics {

namespace {

constexpr double kDefaultTextSize = 15.5;
constexpr double kAuthorPx = 14.5;
constexpr double kForwardedPx = 12.5;
constexpr double kQuotePx = 14;

} // namespace

QFont font(const ChatStyle &style, double px, QFont::Weight weight, bool italic) {
    QFont f;
    f.setFamily(style.fontFamily());
    f.setPixelSize(std::max(1, qRound(px)));
    f.setWeight(weight);
    f.setItalic(italic);
    return f;
}

double scale(const ChatStyle &style) {
    return style.textSize / kDefaultTextSize;
}

QFont authorFont(const ChatStyle &style) {
    return font(style, kAuthorPx * scale(style), QFont::Medium);
}

QFont forwardedFont(const ChatStyle &style) {
    return font(style, kForwardedPx * scale(style), QFont::Medium);
}

QFont quoteAuthorFont(const ChatStyle &style) {
    return font(style, kQuotePx * scale(style), QFont::Medium);
}

QFont quoteTextFont(const ChatStyle &style) {
    return font(style, kQuotePx * scale(style));
}

QFont metaFont(const ChatStyle &style, bool italic) {
    return font(style, kMetaPx, QFont::Normal, italic);
}

QFont bodyFont(const ChatStyle &style, bool italic) {
    return font(style, style.textSize, QFont::Normal, italic);
}

double lineHeight(MessageDensity density) {
    switch (density) {
    case MessageDensity::compact:
        return 1.22;
    case MessageDensity::normal:
        break;
    case MessageDensity::roomy:
        return 1.4;
    }
    return 1.3;
}

QStringList forwardedLines(const QString &label, const ChatStyle &style, double width) {
    return wrappedLines(label, forwardedFont(style), width, kForwardedLines);
}

} // namespace tazu::BubbleMetrics
