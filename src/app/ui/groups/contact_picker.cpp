/*
 * Paints a column of selectable contacts and turns clicks and keys into toggle requests. A toggle
 * changes nothing here: it goes to the owner's onToggle, and the ticks move when the owner calls
 * setSelected. Texts are painted for the exposed rows, while the ticks are Checkbox widgets the
 * base class asks for through makeTrailing. _showContacts must follow every change of the contact
 * list, since it fits the current row, focus and height to it.
 */
#include "app/ui/groups/contact_picker.h"

#include "app/ui/kit/checkbox.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/widgets/check_row.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace tazu {

namespace {

constexpr int kEmptyPx = 14;
constexpr int kEmptyPadding = 24;

const QString kPickerNobody =
    QStringLiteral("Пока некого позвать: в группу можно добавить тех, с кем у вас уже есть переписка.");

} // namespace

// The label's text comes from emptyText(), which reads _fields, so _fields must stay declared
// before _empty. The rows are set up in the body because the base constructor cannot reach this
// class's overrides such as rowCount().
ContactPicker::ContactPicker(Providers &providers, Fields fields, QWidget *parent)
    : PeopleColumn(providers, CheckRow::kRowHeight, kAvatarSize, parent), _fields(std::move(fields)),
      _empty(new TextLabel(emptyText(), kEmptyPx, QFont::Normal, TextLabel::Tone::muted)) {
    _empty->setWordWrap(true);
    _empty->setAlignment(Qt::AlignCenter);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kEmptyPadding, kEmptyPadding, kEmptyPadding, kEmptyPadding);
    column->addWidget(_empty);
    _showContacts();
}

// The selection is left as it is, including ids that are not in the new list.
void ContactPicker::setContacts(QList<UserPublic> contacts) {
    _fields.contacts = std::move(contacts);
    _showContacts();
}

void ContactPicker::setSelected(QSet<qint64> selected) {
    _fields.selected = std::move(selected);
    for (const UserPublic &contact : std::as_const(_fields.contacts)) {
        // Rows without a live tick give null here; they pick up the stored set in makeTrailing
        // when their tick is made. The cast relies on makeTrailing returning a Checkbox.
        if (auto *tick = static_cast<Checkbox *>(trailingOf(contact.id))) {
            tick->setChecked(_fields.selected.contains(contact.id));
        }
    }
}

QString ContactPicker::emptyText() const {
    return _fields.emptyText.value_or(kPickerNobody);
}

QSize ContactPicker::sizeHint() const {
    // An empty list is as tall as its text.
    return _fields.contacts.isEmpty() ? QWidget::sizeHint() : PeopleColumn::sizeHint();
}

QWidget *ContactPicker::makeTrailing(int index) {
    auto *tick = new Checkbox(QString());
    tick->setObjectName(QStringLiteral("tick"));
    // Clicks fall through to the picker's mouseReleaseEvent and focus stays with the picker, so
    // both input paths end in _toggle.
    tick->setAttribute(Qt::WA_TransparentForMouseEvents);
    tick->setFocusPolicy(Qt::NoFocus);
    tick->setChecked(_fields.selected.contains(_fields.contacts[index].id));
    return tick;
}

QRect ContactPicker::trailingRect(const QRect &row, const QWidget &trailing) const {
    return CheckRow::tickRect(row, trailing.sizeHint());
}

void ContactPicker::paintEvent(QPaintEvent *event) {
    if (_fields.contacts.isEmpty()) {
        return;
    }
    const AppTheme &theme = ThemeManager::of(this);
    QPainter painter(this);
    // Drawn before the texts so that it lies under them.
    if (_keyboard && hasFocus() && _current >= 0) {
        painter.fillRect(rowRect(_current), kit::colour(theme.scheme.onSurface, kit::kHoverOpacity));
    }
    // rowAt can land outside the rows, so both ends are clamped: with 3 rows, a bottom edge at row
    // 5 paints up to row 2.
    const int first = std::max(0, rowAt(event->rect().top()));
    const int last = std::min(rowCount() - 1, rowAt(event->rect().bottom()));
    const int side = static_cast<int>(kAvatarSize);
    for (int i = first; i <= last; ++i) {
        const UserPublic &contact = _fields.contacts[i];
        const QRect row = rowRect(i);
        // The text's right limit comes from the size of a checkbox without a label, so no tick
        // widget is needed to lay out a row.
        CheckRow::paintTexts(painter, theme, row, side, CheckRow::tickRect(row, Checkbox::sizeFor(QString())).left(),
                             contact.displayName, QLatin1Char('@') + contact.username);
    }
}

void ContactPicker::mouseReleaseEvent(QMouseEvent *event) {
    const QPoint point = event->position().toPoint();
    const int index = rowAt(point.y());
    // A release can arrive from outside the widget after a drag, or below the last row; neither
    // toggles.
    if (event->button() != Qt::LeftButton || !rect().contains(point) || index < 0 || index >= rowCount()) {
        PeopleColumn::mouseReleaseEvent(event);
        return;
    }
    _keyboard = false;
    _setCurrent(index);
    _toggle(index);
}

void ContactPicker::keyPressEvent(QKeyEvent *event) {
    const int key = event->key();
    if ((key == Qt::Key_Up || key == Qt::Key_Down) && rowCount() > 0) {
        _keyboard = true;
        const int step = key == Qt::Key_Up ? -1 : 1;
        // The first arrow key, up or down, lands on row 0. After that the ends hold: with 3 rows,
        // Down on row 2 gives clamp(3, 0, 2) = 2.
        _setCurrent(_current < 0 ? 0 : std::clamp(_current + step, 0, rowCount() - 1));
        bringIntoView(_current);
        return;
    }
    if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) && _current >= 0) {
        _toggle(_current);
        return;
    }
    PeopleColumn::keyPressEvent(event);
}

void ContactPicker::focusInEvent(QFocusEvent *event) {
    PeopleColumn::focusInEvent(event);
    // Focus gained by a click does not mark a row; focus gained by Tab, Backtab or a shortcut
    // does.
    _keyboard = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
                event->reason() == Qt::ShortcutFocusReason;
    if (_keyboard && _current < 0 && rowCount() > 0) {
        _setCurrent(0);
    }
    update();
}

void ContactPicker::focusOutEvent(QFocusEvent *event) {
    PeopleColumn::focusOutEvent(event);
    update();
}

void ContactPicker::_showContacts() {
    rowsChanged();
    const bool empty = _fields.contacts.isEmpty();
    _empty->setVisible(empty);
    if (empty) {
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
        // The rows' height was fixed; out of a layout nothing else gives the text its room.
        resize(width(), std::max(height(), heightForWidth(width())));
    }
    // An empty picker is skipped by Tab, as it has no row to act on.
    setFocusPolicy(empty ? Qt::NoFocus : Qt::StrongFocus);
    if (empty) {
        unsetCursor();
    } else {
        setCursor(Qt::PointingHandCursor);
    }
    // Keeps the index usable by the key handler: row 4 of 5 becomes row 2 when 3 remain, and -1
    // when none do.
    if (_current >= rowCount()) {
        _current = rowCount() - 1;
    }
    updateGeometry();
}

void ContactPicker::_toggle(int index) {
    // The owner may hand new contacts from within the toggle.
    const UserPublic contact = _fields.contacts[index];
    if (_fields.onToggle) {
        _fields.onToggle(contact);
    }
}

void ContactPicker::_setCurrent(int index) {
    // The old index is -1 before the first choice and has no row to repaint. The new index must be
    // a valid row.
    if (_current >= 0 && _current < rowCount()) {
        update(rowRect(_current));
    }
    _current = index;
    update(rowRect(_current));
}

} // namespace tazu
