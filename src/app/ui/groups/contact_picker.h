#pragma once

#include "app/ui/groups/people_column.h"

#include <QList>
#include <QSet>

#include <functional>
#include <optional>

namespace tazu {

class TextLabel;

// A list of people to choose from, one painted row each with the picture,
// the name, "@" username and a tick; only the rows on screen hold widgets.
// The owner keeps the choice: a switched tick (a click, or Space or Return
// on the row the arrow keys reached) calls `onToggle` with the contact, and
// the owner hands the new set back through setSelected.
class ContactPicker final : public PeopleColumn {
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
    // The text shown while there are no contacts.
    [[nodiscard]] QString emptyText() const;
    // The row the keys act on; -1 before any.
    [[nodiscard]] int current() const { return _current; }

    [[nodiscard]] QSize sizeHint() const override;

protected:
    [[nodiscard]] int rowCount() const override { return static_cast<int>(_fields.contacts.size()); }
    [[nodiscard]] const UserPublic &personAt(int index) const override { return _fields.contacts[index]; }
    [[nodiscard]] bool hasTrailing(int) const override { return true; }
    [[nodiscard]] QWidget *makeTrailing(int index) override;
    [[nodiscard]] QRect trailingRect(const QRect &row, const QWidget &trailing) const override;

    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void _showContacts();
    void _toggle(int index);
    void _setCurrent(int index);

    Fields _fields;
    TextLabel *_empty;
    int _current = -1;
    // The current row is marked only while the keys lead.
    bool _keyboard = false;
};

} // namespace tazu
