/*
 * Paints a group's members as rows of fixed height and reports taps on them. The whole list goes
 * in through `setRows`, which also rebuilds the lookup from user id to row index; `setRow` then
 * swaps a single row in place. `PeopleColumn` calls back for the row count, the person, and the
 * actions button with its place, while the texts are drawn here straight from `_rows`. A row's
 * menu list decides both whether it gets a button and how much width its texts give up for it.
 */
#include "app/ui/groups/group_member_list.h"

#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/icon_button.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/theme_manager.h"

#include <QMouseEvent>
#include <QPainter>

namespace tazu {

namespace {

constexpr int kAvatar = 44;
constexpr int kMemberTextGap = 16;
constexpr int kLabelPx = 13;
constexpr int kLabelGap = 8;
constexpr int kButton = 40;
const QString kActions = QStringLiteral("Действия");

} // namespace

GroupMemberList::GroupMemberList(Providers &providers, QWidget *parent)
    : PeopleColumn(providers, kRowHeight, kAvatar, parent) {}

void GroupMemberList::setRows(QList<Row> rows) {
    _rows = std::move(rows);
    // Indices from the previous list would point at other people, so the lookup starts empty.
    // Should an id occur twice, the later row wins.
    _indexById.clear();
    for (int i = 0; i < _rows.size(); ++i) {
        _indexById.insert(_rows[i].user.id, i);
    }
    ++_allSet;
    rowsChanged();
}

void GroupMemberList::setRow(int index, Row row) {
    // The id check turns away an index taken before the list changed. As the person stays the
    // same, `_indexById` needs no update here.
    if (index < 0 || index >= _rows.size() || _rows[index].user.id != row.user.id) {
        return;
    }
    _rows[index] = std::move(row);
    rowChanged(index);
}

std::optional<int> GroupMemberList::indexOf(qint64 userId) const {
    const auto found = _indexById.constFind(userId);
    return found == _indexById.cend() ? std::nullopt : std::optional<int>(*found);
}

IconButton *GroupMemberList::actionsOf(qint64 userId) const {
    // The cast relies on `makeTrailing` creating nothing but `IconButton`s; a null pointer passes
    // through as null.
    return static_cast<IconButton *>(trailingOf(userId));
}

QWidget *GroupMemberList::makeTrailing(int index) {
    auto *actions = new IconButton(Glyphs::more(), kActions);
    actions->setObjectName(QStringLiteral("memberActions"));
    const qint64 id = _rows[index].user.id;
    // Captures the id, not the index, because `setRows` may move the person while the button
    // lives. The button is looked up again at the click.
    connect(actions, &IconButton::clicked, this, [this, id] {
        if (IconButton *button = actionsOf(id)) {
            emit menuRequested(id, button);
        }
    });
    return actions;
}

QRect GroupMemberList::trailingRect(const QRect &row, const QWidget &) const {
    // Centred in height: (64 - 40) / 2 leaves 12 px above and below. The 8 px push the button into
    // the right padding.
    return {row.right() - kit::kRowPaddingH - kButton + 8, row.top() + (kRowHeight - kButton) / 2, kButton, kButton};
}

void GroupMemberList::paintEvent(QPaintEvent *event) {
    const AppTheme &theme = ThemeManager::of(this);
    QPainter painter(this);
    const QFont titleFont = kit::font(kit::kRowTitlePx);
    const QFont subtitleFont = kit::font(kit::kRowSubtitlePx);
    const QFont labelFont = kit::font(kLabelPx);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics subtitleMetrics(subtitleFont);
    const QFontMetrics labelMetrics(labelFont);
    // Only rows touching the dirty rectangle are drawn. Both ends are clamped to valid indices, so
    // an empty list gives last = -1 and the loop never runs.
    const int first = std::max(0, rowAt(event->rect().top()));
    const int last = std::min(static_cast<int>(_rows.size()) - 1, rowAt(event->rect().bottom()));
    const double left = kit::kRowPaddingH + kAvatar + kMemberTextGap;
    for (int i = first; i <= last; ++i) {
        const Row &row = _rows[i];
        const QRect box = rowRect(i);
        double right = box.right() - kit::kRowPaddingH;
        // Same condition as `hasTrailing`, so the texts stay clear of the button.
        if (!row.menu.isEmpty()) {
            right -= kButton;
        }
        if (!row.label.isEmpty()) {
            const int labelWidth = labelMetrics.horizontalAdvance(row.label);
            right -= labelWidth;
            painter.setFont(labelFont);
            painter.setPen(kit::colour(theme.colors.muted));
            painter.drawText(QRectF(right, box.top(), labelWidth, box.height()), Qt::AlignLeft | Qt::AlignVCenter,
                             row.label);
            right -= kLabelGap;
        }
        // A long label in a narrow window could make this negative; at 0 the title and subtitle
        // simply get no width.
        const int room = std::max(0, static_cast<int>(right - left));
        const double top = box.top() + (box.height() - titleMetrics.height() - subtitleMetrics.height()) / 2.0;
        painter.setFont(titleFont);
        painter.setPen(kit::colour(theme.scheme.onSurface));
        painter.drawText(QRectF(left, top, room, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         titleMetrics.elidedText(row.title, Qt::ElideRight, room));
        painter.setFont(subtitleFont);
        painter.setPen(kit::colour(row.lively ? theme.scheme.primary : theme.colors.muted));
        painter.drawText(QRectF(left, top + titleMetrics.height(), room, subtitleMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         subtitleMetrics.elidedText(row.subtitle, Qt::ElideRight, room));
    }
}

void GroupMemberList::mouseReleaseEvent(QMouseEvent *event) {
    const QPoint point = event->position().toPoint();
    const int index = rowAt(point.y());
    // A release outside the widget, after dragging off it, is no tap. The bounds are tested before
    // `_rows[index]` is read for the own row.
    if (event->button() != Qt::LeftButton || !rect().contains(point) || index < 0 || index >= _rows.size() ||
        _rows[index].own) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    emit tapped(_rows[index].user.id, event->globalPosition().toPoint());
}

} // namespace tazu
