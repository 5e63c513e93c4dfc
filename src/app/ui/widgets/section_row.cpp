/*
 * Lays out a settings row whose icon and title are painted by hand while its content is a real
 * widget. The column's margins keep the painted area free, and widgets added later stack under the
 * content. ChoiceRow builds on this by wrapping a segmented button, and optionally a hint, into
 * such a row.
 */
#include "app/ui/widgets/section_row.h"

#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/segmented_button.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"

#include <QPainter>
#include <QVBoxLayout>

namespace tazu {

namespace {

constexpr int kHintPx = 12;
constexpr int kTitleHeight = 24;
constexpr int kGap = 6;

} // namespace

SectionRow::SectionRow(Icon icon, const QString &title, QWidget *content, QWidget *parent)
    : Pressable(parent), _icon(std::move(icon)), _title(title), _content(content), _column(new QVBoxLayout(this)) {
    setAccessibleName(title);
    // The left margin lines the content up with the title's left edge, and the top margin leaves
    // the title's 24 pixels free. Both must match the offsets used in paintEvent, or the text and
    // the content would overlap.
    _column->setContentsMargins(kit::kRowPaddingH + kit::kRowIconPx + kit::kRowIconGap,
                                kit::kRowPaddingV + kTitleHeight, kit::kRowPaddingH, kit::kRowPaddingV + kGap);
    _column->setSpacing(kGap);
    _column->addWidget(content);
    // Vertically the size hint is the least height, so a layout cannot squeeze the content.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

void SectionRow::addBelow(QWidget *widget) {
    _column->addWidget(widget);
}

void SectionRow::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppTheme &theme = ThemeManager::of(this);
    const double top = kit::kRowPaddingV;
    _icon.paint(painter, QRectF(kit::kRowPaddingH, top, kit::kRowIconPx, kit::kRowIconPx),
                kit::colour(theme.scheme.onSurfaceVariant));
    painter.setFont(kit::font(kit::kRowTitlePx));
    painter.setPen(kit::colour(theme.scheme.onSurface));
    const double left = kit::kRowPaddingH + kit::kRowIconPx + kit::kRowIconGap;
    painter.drawText(QRectF(left, top, width() - left - kit::kRowPaddingH, kTitleHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, _title);
}

SectionRow *ChoiceRow::make(Icon icon, const QString &title, const QStringList &labels, const QString &hint) {
    QList<SegmentedButton::Segment> segments;
    for (const QString &label : labels) {
        segments.append({label});
    }
    auto *buttons = new SegmentedButton(segments);
    buttons->setShowsCheck(false);
    auto *holder = new QWidget;
    auto *line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(buttons);
    // The stretch takes the spare width, so the buttons stay at the left instead of spreading
    // across the row.
    line->addStretch(1);
    auto *row = new SectionRow(std::move(icon), title, holder);
    if (!hint.isEmpty()) {
        auto *label = new TextLabel(hint, kHintPx, QFont::Normal, TextLabel::Tone::muted);
        label->setWordWrap(true);
        row->addBelow(label);
    }
    return row;
}

SegmentedButton &ChoiceRow::segments(const SectionRow &row) {
    // The button lies inside the holder that make passed as content, and findChild searches below
    // it. The row must therefore be one that make built.
    return *row.content().findChild<SegmentedButton *>();
}

} // namespace tazu
