#include "app/ui/kit/radio_row.h"

#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/theme_manager.h"

#include <QPainter>
#include <QPainterPath>

namespace tazu {

namespace {

constexpr double kMark = 20;
constexpr double kDot = 10;
constexpr double kRing = 2;
constexpr int kRadioLineGap = 2;

} // namespace

RadioRow::RadioRow(const QString &title, const QString &subtitle, QWidget *parent)
    : Pressable(parent), _subtitle(subtitle) {
    setText(title);
    setCheckable(true);
    setAutoExclusive(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize RadioRow::sizeHint() const {
    const int title = QFontMetrics(kit::font(kit::kRowTitlePx)).horizontalAdvance(text());
    const int subtitle = QFontMetrics(kit::font(kit::kRowSubtitlePx)).horizontalAdvance(_subtitle);
    const int left = kit::kRowPaddingH + kit::kRowIconPx + kit::kRowIconGap;
    return {left + std::max(title, subtitle) + kit::kRowPaddingH,
            _subtitle.isEmpty() ? kit::kRowOneLine : kit::kRowTwoLines};
}

QSize RadioRow::minimumSizeHint() const {
    return {kit::kRowPaddingH * 2 + kit::kRowIconPx + kit::kRowIconGap, sizeHint().height()};
}

void RadioRow::paintEvent(QPaintEvent *) {
    const AppTheme &theme = ThemeManager::of(this);
    const ColorScheme &s = theme.scheme;
    const double opacity = isEnabled() ? 1 : kit::kDisabledOpacity;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRect(QRectF(rect()));
    ink().paint(painter, shape, kit::colour(s.onSurface));

    const double markLeft = kit::kRowPaddingH + (kit::kRowIconPx - kMark) / 2;
    const QRectF mark(markLeft, (height() - kMark) / 2, kMark, kMark);
    const QColor markColour = kit::colour(isChecked() ? s.primary : s.onSurfaceVariant, opacity);
    painter.setPen(QPen(markColour, kRing));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(mark.adjusted(kRing / 2, kRing / 2, -kRing / 2, -kRing / 2));
    if (isChecked()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(markColour);
        const double inset = (kMark - kDot) / 2;
        painter.drawEllipse(mark.adjusted(inset, inset, -inset, -inset));
    }

    const QFont titleFont = kit::font(kit::kRowTitlePx);
    const QFont subtitleFont = kit::font(kit::kRowSubtitlePx);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics subtitleMetrics(subtitleFont);
    const double left = kit::kRowPaddingH + kit::kRowIconPx + kit::kRowIconGap;
    const int available = static_cast<int>(width() - kit::kRowPaddingH - left);
    double top = (height() - titleMetrics.height()) / 2.0;
    if (!_subtitle.isEmpty()) {
        top = (height() - titleMetrics.height() - kRadioLineGap - subtitleMetrics.height()) / 2.0;
    }
    painter.setFont(titleFont);
    painter.setPen(kit::colour(s.onSurface, opacity));
    painter.drawText(QRectF(left, top, available, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(text(), Qt::ElideRight, available));
    if (!_subtitle.isEmpty()) {
        painter.setFont(subtitleFont);
        painter.setPen(kit::colour(s.onSurfaceVariant, opacity));
        painter.drawText(QRectF(left, top + titleMetrics.height() + kRadioLineGap, available, subtitleMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         subtitleMetrics.elidedText(_subtitle, Qt::ElideRight, available));
    }
    paintFocus(painter, shape);
}

} // namespace tazu
