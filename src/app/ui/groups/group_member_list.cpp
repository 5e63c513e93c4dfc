#include "app/ui/groups/group_member_list.h"

#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/icon_button.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/widgets/avatar.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

namespace tazu {

namespace {

constexpr int kAvatar = 44;
constexpr int kTextGap = 16;
constexpr int kLabelPx = 13;
constexpr int kLabelGap = 8;
constexpr int kButton = 40;
constexpr int kColumn = 640;
const QString kActions = QStringLiteral("Действия");

} // namespace

GroupMemberList::GroupMemberList(Providers &providers, QWidget *parent) : QWidget(parent), _providers(providers) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(0);
}

void GroupMemberList::setRows(QList<Row> rows) {
    _rows = std::move(rows);
    setFixedHeight(static_cast<int>(_rows.size()) * kRowHeight);
    // Rows that moved or changed get fresh widgets where they now stand.
    QHash<qint64, int> at;
    for (int i = 0; i < _rows.size(); ++i) {
        at.insert(_rows[i].user.id, i);
    }
    const QList<qint64> live = _live.keys();
    for (qint64 id : live) {
        const int index = at.value(id, -1);
        const Live &widgets = _live[id];
        if (index < 0 || widgets.name != _rows[index].user.displayName || widgets.online != _rows[index].user.online ||
            widgets.hasMenu != !_rows[index].menu.isEmpty()) {
            _drop(id);
        }
    }
    _schedule();
    update();
}

QRect GroupMemberList::rowRect(int index) const {
    return {0, index * kRowHeight, width(), kRowHeight};
}

IconButton *GroupMemberList::actionsOf(qint64 userId) const {
    const auto found = _live.constFind(userId);
    return found == _live.cend() ? nullptr : found->actions;
}

QSize GroupMemberList::sizeHint() const {
    return {kColumn, static_cast<int>(_rows.size()) * kRowHeight};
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
    const int first = std::max(0, _rowAt(event->rect().top()));
    const int last = std::min(static_cast<int>(_rows.size()) - 1, _rowAt(event->rect().bottom()));
    const double left = kit::kRowPaddingH + kAvatar + kTextGap;
    for (int i = first; i <= last; ++i) {
        const Row &row = _rows[i];
        const QRect box = rowRect(i);
        double right = box.right() - kit::kRowPaddingH;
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
    const int index = _rowAt(point.y());
    if (event->button() != Qt::LeftButton || !rect().contains(point) || index < 0 || index >= _rows.size() ||
        _rows[index].own) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    emit tapped(_rows[index].user.id, event->globalPosition().toPoint());
}

void GroupMemberList::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Buttons stand at the right end, which moved, and more rows may show.
    _schedule();
}

void GroupMemberList::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    _follow();
    _schedule();
}

void GroupMemberList::moveEvent(QMoveEvent *event) {
    QWidget::moveEvent(event);
    _schedule();
}

void GroupMemberList::_follow() {
    if (_scroll) {
        return;
    }
    for (QWidget *up = parentWidget(); up; up = up->parentWidget()) {
        if (auto *area = qobject_cast<QAbstractScrollArea *>(up)) {
            _scroll = area;
            connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &GroupMemberList::_schedule);
            connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this, &GroupMemberList::_schedule);
            return;
        }
    }
}

void GroupMemberList::_schedule() {
    if (_scheduled) {
        return;
    }
    _scheduled = true;
    QTimer::singleShot(0, this, [this] {
        _scheduled = false;
        _syncLive();
    });
}

void GroupMemberList::_syncLive() {
    const QRect seen = isVisible() ? visibleRegion().boundingRect() : QRect();
    int first = 0;
    int last = -1;
    if (!seen.isEmpty() && !_rows.isEmpty()) {
        first = std::max(0, _rowAt(seen.top()));
        last = std::min(static_cast<int>(_rows.size()) - 1, _rowAt(seen.bottom()));
    }
    QSet<qint64> wanted;
    for (int i = first; i <= last; ++i) {
        wanted.insert(_rows[i].user.id);
    }
    const QList<qint64> live = _live.keys();
    for (qint64 id : live) {
        if (!wanted.contains(id)) {
            _drop(id);
        }
    }
    for (int i = first; i <= last; ++i) {
        const Row &row = _rows[i];
        const QRect box = rowRect(i);
        Live &widgets = _live[row.user.id];
        if (!widgets.avatar) {
            Avatar::Fields fields;
            fields.userId = row.user.id;
            fields.name = row.user.displayName;
            fields.size = kAvatar;
            fields.online = row.user.online;
            widgets.avatar = new Avatar(_providers, fields, this);
            widgets.avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
            widgets.name = row.user.displayName;
            widgets.online = row.user.online;
            widgets.hasMenu = !row.menu.isEmpty();
            if (widgets.hasMenu) {
                widgets.actions = new IconButton(Glyphs::more(), kActions, this);
                widgets.actions->setObjectName(QStringLiteral("memberActions"));
                const qint64 id = row.user.id;
                connect(widgets.actions, &IconButton::clicked, this, [this, id] {
                    if (IconButton *button = actionsOf(id)) {
                        emit menuRequested(id, button);
                    }
                });
            }
        }
        widgets.avatar->setGeometry(kit::kRowPaddingH, box.top() + (kRowHeight - kAvatar) / 2, kAvatar, kAvatar);
        widgets.avatar->show();
        if (widgets.actions) {
            widgets.actions->setGeometry(box.right() - kit::kRowPaddingH - kButton + 8,
                                         box.top() + (kRowHeight - kButton) / 2, kButton, kButton);
            widgets.actions->show();
        }
    }
}

void GroupMemberList::_drop(qint64 userId) {
    const Live widgets = _live.take(userId);
    if (widgets.avatar) {
        widgets.avatar->deleteLater();
        widgets.avatar->hide();
    }
    if (widgets.actions) {
        widgets.actions->deleteLater();
        widgets.actions->hide();
    }
}

int GroupMemberList::_rowAt(int y) const {
    return y < 0 ? -1 : y / kRowHeight;
}

} // namespace tazu
