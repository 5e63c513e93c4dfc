#pragma once

#include <QtGlobal>

namespace tazu {
class ContactPicker;
}

namespace tazu::test {

// The picker's rows are painted: a test finds a row by its contact and
// presses it where it stands.

// The row of a contact; -1 when it is not listed.
[[nodiscard]] int pickerRow(const ContactPicker &picker, qint64 userId);
// Clicks the contact's row; fails the test when it is not listed.
void clickContact(ContactPicker &picker, qint64 userId);
// Whether the tick of the contact's row is on, once the row's widgets stand
// in it; fails the test when they never do.
[[nodiscard]] bool tickedContact(const ContactPicker &picker, qint64 userId);

} // namespace tazu::test
