#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace tazu {

// The texts of the top-level entries of a stored JSON object or list that
// does not read whole, split where the text still makes sense: a damaged
// entry then costs itself, and a cut text only its last entry. Each entry
// is for the caller to parse; nothing for a text that is no object or list.
[[nodiscard]] QList<QByteArray> salvageEntries(const QByteArray &text);

// Where a store keeps a text that did not read whole, beside `key`:
// "<key>.damaged-<UTC time>", with "-<number>" after it from 1 on. The store
// takes the first number whose key is free, never over an earlier copy.
[[nodiscard]] QString damagedKey(const QString &key, int number);

} // namespace tazu
