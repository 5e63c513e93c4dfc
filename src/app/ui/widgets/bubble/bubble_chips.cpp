/*
 * Draws the centred pills that stand between messages and the dark pill behind a meta line. Each
 * chip derives its height, its painting and, for a service line, its hit test from its own pill(),
 * which measures the text afresh on each call. Nothing is cached, so the caller has to pass the
 * same row width to all of them for the results to agree.
 */
#include "app/ui/widgets/bubble/bubble_chips.h"

#include "app/ui/kit/kit_style.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tazu {

namespace {

// 13.5 px, rounded to the whole pixels a font takes, as every label of the bubble is.
constexpr int kChipPx = 14;
constexpr double kChipOpacity = 0.22;
constexpr double kChipRadius = 14;
constexpr double kDayPadH = 10;
constexpr double kDayPadV = 4;
constexpr double kDayMargin = 8;
constexpr double kServicePadH = 12;
constexpr double kServicePadV = 5;
constexpr double kServiceMarginH = 32;
constexpr double kServiceMarginV = 5;
constexpr double kOverlayOpacity = 0.45;
constexpr double kOverlayRadius = 10;

QFont chipFont(QFont::Weight weight) {
    return kit::font(kChipPx, weight);
}

void fillPill(QPainter &painter, const QRectF &pill, double opacity, double radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, qRound(255 * opacity)));
    painter.drawRoundedRect(pill, radius, radius);
    painter.restore();
}

// The lines of a service text within `width`, centred.
QRectF serviceText(const QString &text, double width) {
    const QFontMetricsF metrics(chipFont(QFont::Normal));
    // Margins and padding come off both sides: a row of 400 leaves 400 - 64 - 24 = 312 for the
    // text. The floor of 1 keeps a usable wrapping width in rows narrower than the insets.
    const double room = std::max(1.0, width - 2 * kServiceMarginH - 2 * kServicePadH);
    const QRectF box = metrics.boundingRect(QRectF(0, 0, room, 1e6), Qt::AlignHCenter | Qt::TextWordWrap, text);
    // Rounded up so that paint(), which wraps the text again inside this box, has no less room
    // than the measured lines took.
    return {0, 0, std::ceil(std::min(room, box.width())), std::ceil(box.height())};
}

} // namespace

double DayChip::height(double width) const {
    return pill(width).height() + 2 * kDayMargin;
}

QRectF DayChip::pill(double width) const {
    const QFontMetricsF metrics(chipFont(QFont::Medium));
    // Capped at the row's width; a longer text is elided in paint() rather than wrapped, so the
    // height stays one line.
    const double w = std::min(width, std::ceil(metrics.horizontalAdvance(_text)) + 2 * kDayPadH);
    const double h = std::ceil(metrics.height()) + 2 * kDayPadV;
    return {(width - w) / 2, kDayMargin, w, h};
}

void DayChip::paint(QPainter &painter, double width) const {
    const QRectF box = pill(width);
    fillPill(painter, box, kChipOpacity, kChipRadius);
    const QFont font = chipFont(QFont::Medium);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const QRectF text = box.adjusted(kDayPadH, kDayPadV, -kDayPadH, -kDayPadV);
    painter.drawText(text, Qt::AlignCenter | Qt::TextSingleLine,
                     QFontMetricsF(font).elidedText(_text, Qt::ElideRight, text.width()));
}

double ServiceChip::height(double width) const {
    return pill(width).height() + 2 * kServiceMarginV;
}

QRectF ServiceChip::pill(double width) const {
    const QRectF text = serviceText(_text, width);
    const double w = text.width() + 2 * kServicePadH;
    return {(width - w) / 2, kServiceMarginV, w, text.height() + 2 * kServicePadV};
}

void ServiceChip::paint(QPainter &painter, double width) const {
    const QRectF box = pill(width);
    fillPill(painter, box, kChipOpacity, kChipRadius);
    painter.setFont(chipFont(QFont::Normal));
    painter.setPen(Qt::white);
    painter.drawText(box.adjusted(kServicePadH, kServicePadV, -kServicePadH, -kServicePadV),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, _text);
}

bool ServiceChip::tap(QPointF point, double width) const {
    // False tells the caller that the click was not used, either because there is no callback or
    // because it fell beside the pill.
    if (!_onTap || !pill(width).contains(point)) {
        return false;
    }
    _onTap();
    return true;
}

void TimeOverlay::paint(QPainter &painter, const QRectF &pill) {
    fillPill(painter, pill, kOverlayOpacity, kOverlayRadius);
}

} // namespace tazu
