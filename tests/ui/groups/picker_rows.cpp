/*
 * Turns a contact's id into a place on the picker, to click it or to read its tick. pickerRow
 * gives the index in the contact list, and rowRect turns that index into the area to press or
 * search, so row order and contact order must be the same.
 */
#include "ui/groups/picker_rows.h"

#include "app/ui/groups/contact_picker.h"
#include "app/ui/kit/checkbox.h"

#include <QTest>

#include <gtest/gtest.h>

namespace tazu::test {

int pickerRow(const ContactPicker &picker, qint64 userId) {
    const QList<UserPublic> &contacts = picker.fields().contacts;
    for (int i = 0; i < contacts.size(); ++i) {
        if (contacts[i].id == userId) {
            return i;
        }
    }
    return -1;
}

void clickContact(ContactPicker &picker, qint64 userId) {
    const int row = pickerRow(picker, userId);
    if (row < 0) {
        ADD_FAILURE() << "no row for " << userId;
        return;
    }
    // The rows are painted, so the click goes to the picker itself, at the centre of the row's
    // area.
    QTest::mouseClick(&picker, Qt::LeftButton, {}, picker.rowRect(row).center());
}

bool tickedContact(const ContactPicker &picker, qint64 userId) {
    const Checkbox *tick = nullptr;
    const int row = pickerRow(picker, userId);
    // An unlisted contact fails at once, since the wait runs only for a row of 0 or more.
    const bool stands = row >= 0 && QTest::qWaitFor([&] {
        for (const Checkbox *box : picker.findChildren<Checkbox *>()) {
            // A checkbox belongs to the row only when it lies wholly inside its area; hidden ones
            // are passed over.
            if (!box->isHidden() && picker.rowRect(row).contains(box->geometry())) {
                tick = box;
                return true;
            }
        }
        return false;
    });
    if (!stands) {
        ADD_FAILURE() << "no tick in the row of " << userId;
        return false;
    }
    return tick->isChecked();
}

} // namespace tazu::test
