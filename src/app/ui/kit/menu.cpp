/*
 * Shows a pop-up list of rows in a ModalLayer panel and reports which one was chosen. A single
 * List widget inside the panel draws the plain rows and handles their pointer and key input, then
 * hands the chosen index to Menu::_choose(), which stores the row's text value and finishes the
 * layer. Rows that are the caller's widgets handle their own input and finish the menu through
 * closeWith() instead. The anchor has to be set before the menu is presented, because _panelRect()
 * reads it on every step of the entrance to place the panel and the list.
 */
#include "app/ui/kit/menu.h"

#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/theme_manager.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tazu {

namespace {

constexpr int kAnchorGap = 4;
constexpr int kEdgeMargin = 8;
constexpr int kIconRowHeight = 48;
constexpr int kIconSize = 20;
constexpr int kIconGap = 12;
constexpr int kDividerHeight = 16;

// These rows carry no value of their own, so a menu made from plain strings tells its items apart
// by the index from open(), not by openValue().
QList<Menu::Row> plainRows(const QStringList &items) {
    QList<Menu::Row> rows;
    for (const QString &item : items) {
        rows.append(Menu::Row{Icon(), item, false});
    }
    return rows;
}

} // namespace

// The items, drawn and chosen in one widget.
class Menu::List final : public QWidget {
public:
    List(Menu &menu, QList<Row> rows) : QWidget(menu.panel()), _menu(menu), _rows(std::move(rows)) {
        // One icon is enough to give every plain row the taller height and the label indent, so
        // the labels stay in line.
        _withIcons = std::any_of(_rows.cbegin(), _rows.cend(), [](const Row &row) { return !row.icon.isNull(); });
        for (const Row &row : _rows) {
            if (row.widget) {
                row.widget->setParent(this);
                // Without its own cursor the widget would inherit the list's pointing hand.
                row.widget->setCursor(Qt::ArrowCursor);
            }
        }
        // A plain QWidget takes no keyboard focus by default, and the arrow keys need it.
        setFocusPolicy(Qt::StrongFocus);
        // Without tracking, move events come only while a button is held, and the highlight would
        // not follow the pointer.
        setMouseTracking(true);
        setCursor(Qt::PointingHandCursor);
    }

    [[nodiscard]] int count() const { return static_cast<int>(_rows.size()); }
    [[nodiscard]] int highlighted() const { return _highlighted; }
    void setCurrent(int index) {
        _current = index;
        _highlighted = index;
        update();
    }
    // Rows differ in height, so the top is the sum of the rows above. In a menu with icons, the
    // row after one item and one divider starts 48 + 16 = 64 px below the padding.
    [[nodiscard]] QRect itemRect(int index) const {
        int top = kit::kMenuPaddingV;
        for (int i = 0; i < index; ++i) {
            top += _heightOf(i);
        }
        return {0, top, width(), _heightOf(index)};
    }
    [[nodiscard]] const Row &row(int index) const { return _rows[index]; }
    // The row whose widget is `entry` or holds it; -1 when none.
    [[nodiscard]] int rowOf(const QWidget &entry) const {
        for (int i = 0; i < count(); ++i) {
            if (_rows[i].widget && (_rows[i].widget == &entry || _rows[i].widget->isAncestorOf(&entry))) {
                return i;
            }
        }
        return -1;
    }
    [[nodiscard]] QSize sizeHint() const override {
        const QFontMetrics metrics(kit::font(kit::kMenuLabelPx));
        int widest = 0;
        int widestWidget = 0;
        int h = 2 * kit::kMenuPaddingV;
        for (int i = 0; i < count(); ++i) {
            const Row &row = _rows[i];
            if (row.widget) {
                widestWidget = std::max(widestWidget, row.widget->sizeHint().width());
            } else {
                widest = std::max(widest, metrics.horizontalAdvance(row.label));
            }
            h += _heightOf(i);
        }
        // The label width is rounded up to a multiple of 4: 101 becomes 104, and 104 stays. A
        // caller's widget spans the whole row, so its width counts without icon room or padding.
        const int w = std::max({kit::kMenuMinWidth, (widest + _lead() + 2 * kit::kMenuPaddingH + 3) / 4 * 4,
                                widestWidget});
        return {w, h};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const AppTheme &theme = ThemeManager::of(this);
        QPainter painter(this);
        painter.setFont(kit::font(kit::kMenuLabelPx));
        for (int i = 0; i < count(); ++i) {
            const QRect box = itemRect(i);
            if (_rows[i].divider) {
                painter.fillRect(QRect(0, box.center().y(), box.width(), 1), kit::colour(theme.scheme.outlineVariant));
                continue;
            }
            if (_rows[i].widget) {
                continue;
            }
            if (i == _current) {
                painter.fillRect(box, kit::colour(theme.scheme.secondaryContainer));
            }
            // Drawn over the current row's fill, so a row that is both current and highlighted
            // shows both.
            if (i == _highlighted) {
                painter.fillRect(box, kit::colour(theme.scheme.onSurface, kit::kHoverOpacity));
            }
            const Row &row = _rows[i];
            // The error colour wins even when a destructive row is the current one.
            const QColor ink = kit::colour(row.destructive ? theme.scheme.error
                                           : i == _current ? theme.scheme.onSecondaryContainer
                                                           : theme.scheme.onSurface);
            row.icon.paint(painter,
                           QRectF(kit::kMenuPaddingH, box.top() + (box.height() - kIconSize) / 2.0, kIconSize, kIconSize),
                           ink);
            painter.setPen(ink);
            painter.drawText(box.adjusted(kit::kMenuPaddingH + _lead(), 0, -kit::kMenuPaddingH, 0),
                             Qt::AlignLeft | Qt::AlignVCenter, row.label);
        }
    }
    // _panelRect() sets the list's geometry, and the callers' widgets are laid into their rows
    // from here.
    void resizeEvent(QResizeEvent *) override {
        for (int i = 0; i < count(); ++i) {
            if (_rows[i].widget) {
                _rows[i].widget->setGeometry(itemRect(i));
            }
        }
    }
    void mouseMoveEvent(QMouseEvent *event) override {
        const int at = _itemAt(event->position().toPoint());
        // Over a divider or a caller's widget _itemAt() gives -1, and the last highlight stays for
        // the keyboard to go on from.
        if (at >= 0 && at != _highlighted) {
            _highlighted = at;
            update();
        }
    }
    // The row under the pointer at release counts, so pressing on one item and sliding to another
    // chooses the second. A release on a divider leaves the menu open.
    void mouseReleaseEvent(QMouseEvent *event) override {
        const int at = _itemAt(event->position().toPoint());
        if (event->button() == Qt::LeftButton && at >= 0) {
            _menu._choose(at);
        }
    }
    // QWidget ignores a press by default, which would pass it on to the panel.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void keyPressEvent(QKeyEvent *event) override {
        switch (event->key()) {
        case Qt::Key_Up:
            // Both the first row and no highlight (-1) lead to the last row.
            _step(_highlighted <= 0 ? count() - 1 : _highlighted - 1, -1);
            return;
        case Qt::Key_Down:
            // From no highlight (-1) this starts at row 0. The max() avoids a division by zero in
            // an empty menu.
            _step((_highlighted + 1) % std::max(1, count()), 1);
            return;
        case Qt::Key_Home:
            _step(0, 1);
            return;
        case Qt::Key_End:
            _step(count() - 1, -1);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            // The highlight starts at -1 and setCurrent() stores its index unchecked, so the range
            // is tested before the row is read.
            if (_highlighted >= 0 && _highlighted < count()) {
                _menu._choose(_highlighted);
            }
            return;
        default:
            // The base class ignores the key, which lets Escape travel up to ModalLayer and
            // dismiss the menu.
            QWidget::keyPressEvent(event);
        }
    }

private:
    // Highlights `from` or the next plain row from it in `direction`.
    void _step(int from, int direction) {
        // Looks at each row at most once, so the loop ends and the highlight stays put when no row
        // is selectable. Adding count() keeps the remainder from going negative: going up from row
        // 0 of 5 gives (0 - 1 + 5) % 5 = 4.
        for (int n = 0, i = from; n < count(); ++n, i = (i + direction + count()) % count()) {
            if (_rows[i].selectable()) {
                _highlighted = i;
                break;
            }
        }
        update();
    }
    [[nodiscard]] int _heightOf(int index) const {
        const Row &row = _rows[index];
        // Comes first because a widget row sets its own height, whether or not other rows have
        // icons.
        if (row.widget) {
            return row.widget->sizeHint().height();
        }
        if (row.divider) {
            return kDividerHeight;
        }
        return _withIcons ? kIconRowHeight : kit::kMenuItemHeight;
    }
    // Room before a label: the icon and its gap, when rows have icons.
    [[nodiscard]] int _lead() const { return _withIcons ? kIconSize + kIconGap : 0; }
    [[nodiscard]] int _itemAt(QPoint point) const {
        for (int i = 0; i < count(); ++i) {
            if (_rows[i].selectable() && itemRect(i).contains(point)) {
                return i;
            }
        }
        return -1;
    }

    Menu &_menu;
    QList<Row> _rows;
    bool _withIcons = false;
    int _current = -1;
    int _highlighted = -1;
};

Menu::Menu(QWidget *host, const QStringList &items) : Menu(host, plainRows(items)) {}

// The base class is built first, so panel() already exists when the List takes it as its parent;
// Qt then deletes the list along with the panel.
Menu::Menu(QWidget *host, QList<Row> rows)
    : ModalLayer(host, {kit::kMenuRadius, kit::kMenuRadius}, false), _list(new List(*this, std::move(rows))) {}

// Once the menu is finished, a late choice must not replace the value: the list can still get keys
// while the panel closes.
void Menu::_choose(int index) {
    // The value is in place before the choice wakes whoever waits for it.
    if (!isFinished()) {
        *_value = _list->row(index).value;
    }
    finish(index);
}

QCoro::Task<std::optional<QString>> Menu::openValue() {
    // A copy of the pointer lives in the coroutine, because the menu may be deleted before the
    // wait is over. Nothing after co_await may touch a member.
    const std::shared_ptr<std::optional<QString>> value = _value;
    const std::optional<int> choice = co_await open();
    co_return choice ? *value : std::nullopt;
}

// Climbs from the entry to the nearest Menu and stops there, even if that one has already
// finished. Finishing with the row's index makes open() and chosen() report a widget row like any
// other.
void Menu::closeWith(const QWidget &entry, const QString &value) {
    for (QWidget *w = entry.parentWidget(); w; w = w->parentWidget()) {
        if (auto *menu = qobject_cast<Menu *>(w)) {
            const int row = menu->_list->rowOf(entry);
            if (row >= 0 && !menu->isFinished()) {
                *menu->_value = value;
                menu->finish(row);
            }
            return;
        }
    }
}

void Menu::setAnchorPoint(QPoint windowPoint) {
    // Anchors are kept in the host's coordinates, which are also the layer's, as the layer covers
    // the host from its top left corner.
    _anchor = QRect(parentWidget()->mapFrom(parentWidget()->window(), windowPoint), QSize(1, 1));
    _atPoint = true;
}

// The host must be an ancestor of the anchor for mapTo() to work. The position is taken once, so
// later moves of the anchor are not followed.
void Menu::setAnchor(const QWidget *anchor) {
    _anchor = QRect(anchor->mapTo(parentWidget(), QPoint(0, 0)), anchor->size());
}

void Menu::setCurrent(int index) {
    _list->setCurrent(index);
}

int Menu::highlighted() const {
    return _list->highlighted();
}

QRect Menu::itemRect(int index) const {
    return _list->itemRect(index).translated(_list->mapTo(this, QPoint(0, 0)));
}

QRect Menu::_panelRect(double t) const {
    const QSize size = _list->sizeHint();
    const int w = std::min(size.width(), width() - 2 * kEdgeMargin);
    const int h = std::min(size.height(), height() - 2 * kEdgeMargin);
    // Slides the menu left when it would cross the right margin: in a layer 400 wide, a 200 px
    // menu anchored at 300 moves to 192. The inner max() keeps the upper bound from falling below
    // the lower one, which std::clamp does not allow.
    int x = std::clamp(_anchor.left(), kEdgeMargin, std::max(kEdgeMargin, width() - kEdgeMargin - w));
    const int gap = _atPoint ? 0 : kAnchorGap;
    // QRect::bottom() is the last row of pixels inside the anchor, hence the 1.
    int y = _atPoint ? _anchor.top() : _anchor.bottom() + 1 + gap;
    if (y + h > height() - kEdgeMargin) {
        // With an anchor from 100 to 139 in a layer 200 high, an 80 px menu would end at 224, past
        // 192, so it goes above to 100 - 4 - 80 = 16. The full height h is used, so the top stays
        // still while the panel unrolls. If there is no room above either, the menu stops at the
        // top margin.
        y = std::max(kEdgeMargin, _anchor.top() - gap - h);
    }
    // It unrolls downwards as it appears: the list keeps its full height and
    // the panel shows as much of it as has unrolled.
    const int shown = std::max(1, static_cast<int>(std::lround(h * t)));
    // The list is a child of the panel, so the part that has not unrolled is clipped. Its size
    // does not depend on t, so the rows stay put during the animation.
    _list->setGeometry(0, 0, w, h);
    return {x, y, w, shown};
}

} // namespace tazu
