#include "app/ui/groups/contact_picker.h"

#include "app/ui/kit/text_label.h"
#include "app/ui/widgets/avatar.h"
#include "app/ui/widgets/check_row.h"

#include <QVBoxLayout>

namespace tazu {

namespace {

constexpr int kEmptyPx = 14;
constexpr int kEmptyPadding = 24;

const QString kNobody =
    QStringLiteral("Пока некого позвать: в группу можно добавить тех, с кем у вас уже есть переписка.");

} // namespace

ContactPicker::ContactPicker(Providers &providers, Fields fields, QWidget *parent)
    : QWidget(parent), _providers(providers), _fields(std::move(fields)), _column(new QVBoxLayout(this)) {
    _column->setSpacing(0);
    _rebuild();
}

void ContactPicker::setContacts(QList<UserPublic> contacts) {
    _fields.contacts = std::move(contacts);
    _rebuild();
}

void ContactPicker::setSelected(QSet<qint64> selected) {
    _fields.selected = std::move(selected);
    _sync();
}


QString ContactPicker::emptyText() const {
    return _fields.emptyText.value_or(kNobody);
}

void ContactPicker::_rebuild() {
    // Later: an owner may hand new contacts from within a row's own toggle.
    while (QLayoutItem *item = _column->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    _rows.clear();
    const int padding = _fields.contacts.isEmpty() ? kEmptyPadding : 0;
    _column->setContentsMargins(padding, padding, padding, padding);
    if (_fields.contacts.isEmpty()) {
        auto *empty = new TextLabel(emptyText(), kEmptyPx, QFont::Normal, TextLabel::Tone::muted, this);
        empty->setWordWrap(true);
        empty->setAlignment(Qt::AlignCenter);
        _column->addWidget(empty);
        return;
    }
    for (const UserPublic &contact : _fields.contacts) {
        Avatar::Fields face;
        face.userId = contact.id;
        face.name = contact.displayName;
        face.size = kAvatarSize;
        face.online = contact.online;
        auto *avatar = new Avatar(_providers, std::move(face));
        auto *row = new CheckRow(avatar, contact.displayName, contact.id, this);
        row->setObjectName(QStringLiteral("contact"));
        connect(row, &CheckRow::toggled, this, [this, contact] {
            if (_fields.onToggle) {
                _fields.onToggle(contact);
            }
        });
        _column->addWidget(row);
        _rows.append(row);
    }
    _sync();
}

void ContactPicker::_sync() {
    // One row per contact, in the contacts' order.
    for (qsizetype i = 0; i < _rows.size(); ++i) {
        const UserPublic &contact = _fields.contacts[i];
        _rows[i]->setState(_fields.selected.contains(contact.id), QLatin1Char('@') + contact.username);
    }
}

} // namespace tazu
