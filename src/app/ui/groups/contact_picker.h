#pragma once

#include "protocol/user_public.h"

#include <QList>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace tazu {

class CheckRow;
class Providers;

// A list of people to choose from, one row each with the picture, the
// name, "@" username and a tick. The owner keeps the choice: a switched
// tick calls `onToggle` with the contact, and the owner hands the new set
// back through setSelected.
class ContactPicker final : public QWidget {
    Q_OBJECT

public:
    static constexpr double kAvatarSize = 42;

    struct Fields {
        QList<UserPublic> contacts;
        QSet<qint64> selected;
        std::function<void(const UserPublic &)> onToggle;
        // None: the default text of an empty list.
        std::optional<QString> emptyText;
    };

    ContactPicker(Providers &providers, Fields fields, QWidget *parent = nullptr);

    [[nodiscard]] const Fields &fields() const { return _fields; }
    void setContacts(QList<UserPublic> contacts);
    void setSelected(QSet<qint64> selected);
    // One per contact, in the given order.
    [[nodiscard]] const QList<CheckRow *> &rows() const { return _rows; }
    // The text shown while there are no contacts.
    [[nodiscard]] QString emptyText() const;

private:
    void _rebuild();
    void _sync();

    Providers &_providers;
    Fields _fields;
    QVBoxLayout *_column;
    QList<CheckRow *> _rows;
};

} // namespace tazu
