#include "app/ui/kit/segmented_button.h"

#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/theme_manager.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace tazu {

namespace {

constexpr int kSegmentIconGap = 8;

} // namespace

SegmentedButton::SegmentedButton(QList<Segment> segments, QWidget *parent)
    : QWidget(parent), _segments(std::move(segments)) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void SegmentedButton::setSelected(int index) {
    if (index < 0 || index >= count()) {
        return;
    }
    _selected = index;
    _focused = index;
    update();
}

void SegmentedButton::setShowsCheck(bool on) {
    _showsCheck = on;
    updateGeometry();
    update();
}

int SegmentedButton::_contentWidth(int index) const {
    const Segment &segment = _segments[index];
    const QFontMetrics metrics(kit::font(kit::kSegmentLabelPx, QFont::Medium));
    int width = metrics.horizontalAdvance(segment.label);
    // Room for the check or the icon, whichever the selected state shows.
    if (!segment.icon.isNull() || _showsCheck) {
        width += kit::kSegmentIconPx + (segment.label.isEmpty() ? 0 : kSegmentIconGap);
    }
    return width;
}

QSize SegmentedButton::sizeHint() const {
    int widest = 0;
    for (int i = 0; i < count(); ++i) {
        widest = std::max(widest, _contentWidth(i));
    }
    // Equal segments, each on the 4 px grid.
    const int segment = (widest + 2 * kit::kSegmentPaddingH + 3) / 4 * 4;
    return {segment * count(), kit::kSegmentHeight};
}

QSize SegmentedButton::minimumSizeHint() const {
    return sizeHint();
}

QRect SegmentedButton::segmentRect(int index) const {
    if (count() == 0) {
        return {};
    }
    const int left = width() * index / count();
    const int right = width() * (index + 1) / count();
    return {left, 0, right - left, height()};
}

int SegmentedButton::_segmentAt(QPointF point) const {
    for (int i = 0; i < count(); ++i) {
        if (segmentRect(i).contains(point.toPoint())) {
            return i;
        }
    }
    return -1;
}

void SegmentedButton::_choose(int index) {
    if (index < 0 || index >= count()) {
        return;
    }
    _focused = index;
    const bool changed = index != _selected;
    _selected = index;
    update();
    if (changed) {
        emit selectedChanged(index);
    }
}

void SegmentedButton::_hover(int index) {
    if (index == _hovered) {
        return;
    }
    _hovered = index;
    setToolTip(index >= 0 ? _segments[index].tooltip : QString());
    update();
}

void SegmentedButton::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        _pressed = _segmentAt(event->position());
        update();
    }
}

void SegmentedButton::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        const int index = _segmentAt(event->position());
        if (index == _pressed) {
            _choose(index);
        }
        _pressed = -1;
        update();
    }
}

void SegmentedButton::mouseMoveEvent(QMouseEvent *event) {
    _hover(_segmentAt(event->position()));
}

void SegmentedButton::leaveEvent(QEvent *event) {
    _hover(-1);
    QWidget::leaveEvent(event);
}

void SegmentedButton::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Left:
        _focused = std::max(0, _focused - 1);
        _keyboardFocus = true;
        update();
        return;
    case Qt::Key_Right:
        _focused = std::min(count() - 1, _focused + 1);
        _keyboardFocus = true;
        update();
        return;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        _choose(_focused);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void SegmentedButton::focusInEvent(QFocusEvent *event) {
    _keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    _focused = _selected;
    QWidget::focusInEvent(event);
    update();
}

void SegmentedButton::focusOutEvent(QFocusEvent *event) {
    _keyboardFocus = false;
    QWidget::focusOutEvent(event);
    update();
}

void SegmentedButton::paintEvent(QPaintEvent *) {
    const ColorScheme &s = ThemeManager::of(this).scheme;
    const double opacity = isEnabled() ? 1 : kit::kDisabledOpacity;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = outer.height() / 2;
    QPainterPath whole;
    whole.addRoundedRect(outer, radius, radius);
    const QFont font = kit::font(kit::kSegmentLabelPx, QFont::Medium);
    painter.setFont(font);
    const QFontMetrics metrics(font);

    for (int i = 0; i < count(); ++i) {
        const QRectF box = segmentRect(i);
        QPainterPath cell;
        cell.addRect(box);
        cell = cell.intersected(whole);
        const bool selected = i == _selected;
        const QColor content =
            kit::colour(selected ? s.onSecondaryContainer : s.onSurface, opacity);
        if (selected) {
            painter.fillPath(cell, kit::colour(s.secondaryContainer, opacity));
        }
        if (i == _pressed) {
            painter.fillPath(cell, kit::colour(content.rgba(), kit::kPressOpacity));
        } else if (i == _hovered && isEnabled()) {
            painter.fillPath(cell, kit::colour(content.rgba(), kit::kHoverOpacity));
        }
        if (_keyboardFocus && hasFocus() && i == _focused) {
            painter.save();
            painter.setClipPath(cell);
            painter.setPen(QPen(kit::colour(s.primary), 4));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(cell);
            painter.restore();
        }

        const Segment &segment = _segments[i];
        const Icon &icon = selected && _showsCheck ? Glyphs::check() : segment.icon;
        const int textWidth = metrics.horizontalAdvance(segment.label);
        const int iconWidth = icon.isNull() ? 0 : kit::kSegmentIconPx + (segment.label.isEmpty() ? 0 : kSegmentIconGap);
        double x = box.left() + (box.width() - textWidth - iconWidth) / 2;
        if (!icon.isNull()) {
            icon.paint(painter,
                       QRectF(x, box.top() + (box.height() - kit::kSegmentIconPx) / 2, kit::kSegmentIconPx,
                              kit::kSegmentIconPx),
                       content);
            x += iconWidth;
        }
        painter.setPen(content);
        painter.drawText(QRectF(x, box.top(), textWidth, box.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         segment.label);
    }

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kit::colour(s.outline, opacity), 1));
    painter.drawPath(whole);
    for (int i = 1; i < count(); ++i) {
        const double x = segmentRect(i).left() + 0.5;
        painter.drawLine(QPointF(x, outer.top()), QPointF(x, outer.bottom()));
    }
}

} // namespace tazu
