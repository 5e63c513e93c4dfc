#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tazu::media_store {

// The file layer under the user's media store. Only names of the store's
// own form ever reach the disk: every call refuses any other name before it
// builds a path.

// 24 lower-case hex digits, ".", 2 to 5 lower-case letters or digits.
[[nodiscard]] bool isValidName(const QString &name);
// <application data>/wallpapers; asks the platform each time. Throws a
// TazuError when the platform has no such folder.
[[nodiscard]] QString directoryPath();

// These block; the store runs them off the event loop. `directory` is made
// (private to the user) when missing.

// Creates or truncates the file and syncs it to disk; throws a TazuError on failure.
void putBytes(const QString &directory, const QString &name, const QByteArray &bytes);
// The file's bytes; none when it is missing, not a regular file, larger than
// the store ever keeps, or unreadable.
[[nodiscard]] std::optional<QByteArray> getBytes(const QString &directory, const QString &name);
// Deletes the file when it exists; errors are ignored.
void removeBytes(const QString &directory, const QString &name);

} // namespace tazu::media_store
