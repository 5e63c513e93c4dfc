#include "app/ui/kit/drop_down.h"

#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/icon.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/menu.h"
#include "app/ui/kit/theme_manager.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace tazu {

namespace {

constexpr int kPaddingLeft = 12;
constexpr int kPaddingRight = 4;
constexpr int kDropDownRadius = 8;

} // namespace

DropDown::DropDown(const QStringList &items, QWidget *parent) : Pressable(parent), _items(items) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &DropDown::clicked, this, &DropDown::_open);
}

void DropDown::setCurrentIndex(int index) {
    if (index >= 0 && index < _items.size()) {
        _current = index;
        update();
    }
}

QString DropDown::currentText() const {
    return _current >= 0 && _current < _items.size() ? _items[_current] : QString();
}

Menu *DropDown::menu() const {
    return _menu;
}

void DropDown::setDangerItem(int index) {
    _danger = index;
    update();
}

QSize DropDown::sizeHint() const {
    const QFontMetrics metrics(kit::font(kit::kDropDownLabelPx));
    int widest = 0;
    for (const QString &item : _items) {
        widest = std::max(widest, metrics.horizontalAdvance(item));
    }
    const int width = kPaddingLeft + widest + kit::kDropDownArrowPx + kPaddingRight;
    return {(width + 3) / 4 * 4, kit::kDropDownHeight};
}

void DropDown::_open() {
    if (_menu || _items.isEmpty()) {
        return;
    }
    QList<Menu::Row> rows;
    for (int i = 0; i < _items.size(); ++i) {
        rows.append(Menu::Row(Icon(), _items[i], i == _danger));
    }
    _menu = new Menu(window(), rows);
    _menu->setAnchor(this);
    _menu->setCurrent(_current);
    connect(_menu, &Menu::chosen, this, &DropDown::_pick);
    _menu->present();
}

void DropDown::_pick(int index) {
    if (index < 0 || index >= _items.size()) {
        return;
    }
    const bool changed = index != _current;
    _current = index;
    update();
    if (changed) {
        emit activated(index);
    }
}

void DropDown::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Up:
        _pick(_current - 1);
        return;
    case Qt::Key_Down:
        if (event->modifiers() & Qt::AltModifier) {
            _open();
        } else {
            _pick(_current + 1);
        }
        return;
    case Qt::Key_F4:
        _open();
        return;
    default:
        Pressable::keyPressEvent(event);
    }
}

void DropDown::paintEvent(QPaintEvent *) {
    const ColorScheme &s = ThemeManager::of(this).scheme;
    const double opacity = isEnabled() ? 1 : kit::kDisabledOpacity;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kDropDownRadius, kDropDownRadius);
    const QColor content = kit::colour(s.onSurface, opacity);
    ink().paint(painter, shape, content);
    const QFont font = kit::font(kit::kDropDownLabelPx);
    painter.setFont(font);
    painter.setPen(_current == _danger ? kit::colour(s.error, opacity) : content);
    const double arrowLeft = width() - kPaddingRight - kit::kDropDownArrowPx;
    const int room = static_cast<int>(arrowLeft - kPaddingLeft);
    painter.drawText(QRectF(kPaddingLeft, 0, room, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font).elidedText(currentText(), Qt::ElideRight, room));
    Glyphs::dropDown().paint(painter,
                           QRectF(arrowLeft, (height() - kit::kDropDownArrowPx) / 2.0, kit::kDropDownArrowPx,
                                  kit::kDropDownArrowPx),
                           kit::colour(s.onSurfaceVariant, opacity));
    paintFocus(painter, shape);
}

} // namespace tazu
