#include "app/ui/widgets/bubble/file_card.h"

#include "app/look/app_theme.h"
#include "app/ui/kit/icon.h"
#include "app/ui/kit/kit_style.h"

#include <QFontMetricsF>
#include <QPainter>

namespace tazu::FileCard {

namespace {

constexpr int kNamePx = 15;
constexpr int kDetailPx = 13;
constexpr double kIconShare = 0.5;
constexpr double kDetailGap = 2;

} // namespace

void paint(QPainter &painter, const QRectF &box, const Icon &icon, const QString &name, const QString &detail,
           bool mine, const AppTheme &theme) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF badge(box.left(), box.top() + (box.height() - kBadge) / 2, kBadge, kBadge);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(mine ? theme.colors.checks : theme.scheme.primary));
    painter.drawEllipse(badge);
    const double side = kBadge * kIconShare;
    icon.paint(painter, QRectF(badge.center() - QPointF(side / 2, side / 2), QSizeF(side, side)), Qt::white);

    const QFont nameFont = kit::font(kNamePx, QFont::Medium);
    const QFont detailFont = kit::font(kDetailPx);
    const QFontMetricsF nameMetrics(nameFont);
    const QFontMetricsF detailMetrics(detailFont);
    const double left = badge.right() + kGap;
    const double width = std::max(0.0, box.right() - left);
    const double textHeight = nameMetrics.height() + kDetailGap + detailMetrics.height();
    double y = box.top() + (box.height() - textHeight) / 2;
    painter.setFont(nameFont);
    painter.setPen(QColor::fromRgba(mine ? theme.colors.textOut : theme.colors.textIn));
    painter.drawText(QRectF(left, y, width, nameMetrics.height()), Qt::AlignLeft | Qt::TextSingleLine,
                     nameMetrics.elidedText(name, Qt::ElideRight, width));
    y += nameMetrics.height() + kDetailGap;
    painter.setFont(detailFont);
    painter.setPen(QColor::fromRgba(mine ? theme.colors.timeOut : theme.colors.timeIn));
    painter.drawText(QRectF(left, y, width, detailMetrics.height()), Qt::AlignLeft | Qt::TextSingleLine,
                     detailMetrics.elidedText(detail, Qt::ElideRight, width));
    painter.restore();
}

} // namespace tazu::FileCard
