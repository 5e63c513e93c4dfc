#pragma once

#include "util/error.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace tazu::files {

// These calls block: the media stores run them off the event loop.

// A file-system call failed; `code` is its errno.
class FileError final : public TazuError {
public:
    FileError(QString message, int code) : TazuError(std::move(message)), _code(code) {}
    [[nodiscard]] int code() const noexcept { return _code; }

private:
    int _code;
};

// Owns one open file descriptor and closes it.
class Fd final {
public:
    explicit Fd(int fd) : _fd(fd) {}
    ~Fd();
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    [[nodiscard]] int get() const { return _fd; }

private:
    int _fd;
};

// Length and lower-case hex SHA-256 of a file's content.
struct Fingerprint {
    QString hash;
    qint64 size = 0;
};

// Whether links at the last step of a path are followed. Folders the program
// owns never follow them; a user's own file may be reached through one.
enum class Links { follow, refuse };

// Creates the folder with its parents; `privateToUser` makes it 0700.
void makeFolder(const QString &path, bool privateToUser);
// Writes all of `bytes` at the descriptor's position, retrying after
// interruptions; a failure throws a FileError that begins with `what`.
void writeAll(int fd, const QByteArray &bytes, const QString &what);
enum class Sync { toDisk, none };
// Writes `bytes` into a new file (or, without `exclusive`, over an existing
// one), with `Sync::toDisk` synced to the disk. An existing file with
// `exclusive` throws a FileError with code EEXIST. Links are not followed.
void writeFile(const QString &path, const QByteArray &bytes, bool exclusive, int mode, Sync sync);
// Renames over whatever `to` holds.
void renameReplacing(const QString &from, const QString &to);
// Renames without ever replacing: false when `to` exists (nothing changed).
// Savers that must never overwrite a file all rename through this.
[[nodiscard]] bool renameNoReplace(const QString &from, const QString &to);
// Deletes the file when it is there; a missing one is not an error.
void removeFile(const QString &path);
// Opens a regular file for reading without ever waiting on a FIFO or a
// device: nothing for anything else or when it cannot be opened.
[[nodiscard]] std::optional<std::pair<int, qint64>> openRegular(const QString &path, Links links);
// A regular file's length, or nothing for anything else (missing, folder,
// FIFO, device, a link with `Links::refuse`).
[[nodiscard]] std::optional<qint64> regularSize(const QString &path, Links links);
// Whether anything at all is at the path (a dangling link counts).
[[nodiscard]] bool occupied(const QString &path);
// The whole content of a regular file of at most `maxBytes`; nothing when it
// is missing or not a regular file. Never waits on a FIFO.
[[nodiscard]] std::optional<QByteArray> readRegular(const QString &path, Links links, qint64 maxBytes);
// Hashes a regular file by streaming it; nothing when it is missing or not a
// regular file; a read failure throws a FileError.
[[nodiscard]] std::optional<Fingerprint> hashRegular(const QString &path, Links links);
// Names of the regular files directly in the folder (links not followed).
[[nodiscard]] QList<QString> regularFilesIn(const QString &folder);

} // namespace tazu::files
