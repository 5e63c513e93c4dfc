#include "app/ui/kit/wrap_layout.h"

#include <QWidget>

#include <algorithm>

namespace tazu {

WrapLayout::WrapLayout(int spacing, QWidget *parent) : QLayout(parent), _gap(spacing), _lineGap(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

WrapLayout::~WrapLayout() {
    while (QLayoutItem *item = takeAt(0)) {
        delete item;
    }
}

void WrapLayout::addItem(QLayoutItem *item) {
    _items.append(item);
}

QLayoutItem *WrapLayout::itemAt(int index) const {
    return index >= 0 && index < _items.size() ? _items[index] : nullptr;
}

QLayoutItem *WrapLayout::takeAt(int index) {
    return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

int WrapLayout::heightForWidth(int width) const {
    return _arrange(QRect(0, 0, width, 0), false);
}

QSize WrapLayout::sizeHint() const {
    int width = 0;
    int height = 0;
    for (QLayoutItem *item : _items) {
        if (item->isEmpty()) {
            continue;
        }
        width += (width > 0 ? _gap : 0) + item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

QSize WrapLayout::minimumSize() const {
    QSize size;
    for (QLayoutItem *item : _items) {
        if (!item->isEmpty()) {
            size = size.expandedTo(item->minimumSize());
        }
    }
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void WrapLayout::setGeometry(const QRect &rect) {
    QLayout::setGeometry(rect);
    (void)_arrange(rect, true);
}

int WrapLayout::_arrange(const QRect &rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int y = area.y();
    QList<QLayoutItem *> line;
    int lineWidth = 0;
    int lineHeight = 0;
    // Items of one line share its middle.
    const auto place = [&] {
        int x = area.x();
        for (QLayoutItem *item : line) {
            const QSize size = item->sizeHint();
            if (apply) {
                item->setGeometry(QRect(QPoint(x, y + (lineHeight - size.height()) / 2), size));
            }
            x += size.width() + _gap;
        }
    };
    for (QLayoutItem *item : _items) {
        if (item->isEmpty()) {
            continue;
        }
        const QSize size = item->sizeHint();
        if (!line.isEmpty() && lineWidth + _gap + size.width() > area.width()) {
            place();
            y += lineHeight + _lineGap;
            line.clear();
            lineWidth = 0;
            lineHeight = 0;
        }
        lineWidth += (line.isEmpty() ? 0 : _gap) + size.width();
        lineHeight = std::max(lineHeight, size.height());
        line.append(item);
    }
    place();
    const QMargins m = contentsMargins();
    return y + lineHeight - area.y() + m.top() + m.bottom();
}

} // namespace tazu
