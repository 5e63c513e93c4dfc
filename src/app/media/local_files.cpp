/*
 * Wraps POSIX file calls: native() turns paths into bytes, interrupted reads and writes are
 * repeated, and failures that throw become a FileError with an errno code. Reading content follows
 * one route: openRegular opens and checks the file, the caller puts the descriptor into an Fd, and
 * readSome fetches the bytes. A file that is missing or of the wrong kind gives an empty optional
 * there, while a failed read throws. No state is kept between calls.
 */
#include "app/media/local_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tazu::files {

namespace {

// The 1 MiB buffer of hashRegular, which bounds its memory whatever the length of the file.
constexpr qsizetype kChunk = 1 << 20;

QString reason(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

[[noreturn]] void fail(const QString &what, int code) {
    throw FileError(QStringLiteral("%1: %2").arg(what, reason(code)), code);
}

QByteArray native(const QString &path) {
    return QFile::encodeName(path);
}

// One read, retried on interruption; throws on failure.
qsizetype readSome(int fd, char *into, qsizetype size, const QString &path) {
    for (;;) {
        const ssize_t n = ::read(fd, into, static_cast<size_t>(size));
        if (n >= 0) {
            return n;
        }
        if (errno != EINTR) {
            fail(QStringLiteral("Не удалось прочитать файл %1").arg(path), errno);
        }
    }
}

} // namespace

Fd::~Fd() {
    if (_fd >= 0) {
        ::close(_fd);
    }
}

std::optional<std::pair<int, qint64>> openRegular(const QString &path, Links links) {
    // O_NONBLOCK lets the open of a FIFO return at once instead of waiting for a writer; the type
    // check below then turns it away. O_NOFOLLOW makes the open itself fail on a link.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == Links::refuse ? O_NOFOLLOW : 0);
    const int fd = ::open(native(path).constData(), flags);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    // The check looks at the open descriptor and not at the path, so it holds for the very file
    // that will be read, even if the name is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    // The caller owns the descriptor from here on and has to close it.
    return std::make_pair(fd, static_cast<qint64>(info.st_size));
}

void makeFolder(const QString &path, bool privateToUser) {
    if (!QDir().mkpath(path)) {
        // mkpath reports only success or failure, so EIO stands in for the missing errno.
        throw FileError(QStringLiteral("Не удалось создать папку %1").arg(path), EIO);
    }
    // Runs for a folder that already existed too, and touches only the last folder: created
    // parents keep their default mode.
    if (privateToUser && ::chmod(native(path).constData(), 0700) != 0) {
        fail(QStringLiteral("Не удалось закрыть папку %1").arg(path), errno);
    }
}

void writeAll(int fd, const QByteArray &bytes, const QString &what) {
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes sets no errno and would repeat forever, so it ends here as EIO.
        if (n <= 0) {
            fail(what, n < 0 ? errno : EIO);
        }
        // A short write is normal: if 4 of 10 bytes are taken, the next pass starts at offset 4
        // with 6 left.
        written += n;
    }
}

void writeFile(const QString &path, const QByteArray &bytes, bool exclusive, int mode, Sync sync) {
    // `mode` counts only when the file is created, and the umask still narrows it; an overwritten
    // file keeps the mode it has.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
    const Fd fd(::open(native(path).constData(), flags, mode));
    if (fd.get() < 0) {
        fail(QStringLiteral("Не удалось создать файл %1").arg(path), errno);
    }
    writeAll(fd.get(), bytes, QStringLiteral("Не удалось записать файл %1").arg(path));
    // Only fsync puts the bytes on the disk; a flush empties buffers.
    if (sync == Sync::toDisk && ::fsync(fd.get()) != 0) {
        fail(QStringLiteral("Не удалось записать файл %1").arg(path), errno);
    }
}

void renameReplacing(const QString &from, const QString &to) {
    if (::rename(native(from).constData(), native(to).constData()) != 0) {
        fail(QStringLiteral("Не удалось переименовать файл %1").arg(from), errno);
    }
}

bool renameNoReplace(const QString &from, const QString &to) {
    const QByteArray source = native(from);
    const QByteArray target = native(to);
    // The kernel checks the target and renames in one step, so no other process can slip a file in
    // between, as it could after a separate occupied() call.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    // These two codes mean that the flag is not supported here, so they lead to the link below;
    // other errors are final.
    if (errno != EINVAL && errno != ENOSYS) {
        fail(QStringLiteral("Не удалось переименовать файл %1").arg(from), errno);
    }
    // A file system without the flag: a hard link refuses an existing target too.
    if (::link(source.constData(), target.constData()) != 0) {
        if (errno == EEXIST) {
            return false;
        }
        fail(QStringLiteral("Не удалось переименовать файл %1").arg(from), errno);
    }
    ::unlink(source.constData());
    return true;
}

void removeFile(const QString &path) {
    if (::unlink(native(path).constData()) != 0 && errno != ENOENT) {
        fail(QStringLiteral("Не удалось удалить файл %1").arg(path), errno);
    }
}

std::optional<qint64> regularSize(const QString &path, Links links) {
    struct stat info {};
    const QByteArray name = native(path);
    // lstat describes the link itself, which is not a regular file, so a refused link ends as
    // nothing.
    const int rc = links == Links::refuse ? ::lstat(name.constData(), &info) : ::stat(name.constData(), &info);
    if (rc != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return static_cast<qint64>(info.st_size);
}

bool occupied(const QString &path) {
    struct stat info {};
    return ::lstat(native(path).constData(), &info) == 0;
}

std::optional<QByteArray> readRegular(const QString &path, Links links, qint64 maxBytes) {
    const auto opened = openRegular(path, links);
    if (!opened) {
        return std::nullopt;
    }
    const Fd fd(opened->first);
    // Checked before the buffer is allocated, so `maxBytes` also bounds the memory taken.
    if (opened->second > maxBytes) {
        return std::nullopt;
    }
    QByteArray bytes(static_cast<qsizetype>(opened->second), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const qsizetype n = readSome(fd.get(), bytes.data() + got, bytes.size() - got, path);
        if (n == 0) {
            // Shrunk since it was measured.
            bytes.truncate(got);
            return bytes;
        }
        got += n;
    }
    // Grown since it was measured: more than we asked for is not this file.
    char extra = 0;
    // A file measured at 100 bytes must give end of file here; a 101st byte means that the 100
    // already read may be only a part.
    if (readSome(fd.get(), &extra, 1, path) != 0) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<Fingerprint> hashRegular(const QString &path, Links links) {
    const auto opened = openRegular(path, links);
    if (!opened) {
        return std::nullopt;
    }
    const Fd fd(opened->first);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray chunk(kChunk, Qt::Uninitialized);
    qint64 size = 0;
    for (;;) {
        const qsizetype n = readSome(fd.get(), chunk.data(), chunk.size(), path);
        if (n == 0) {
            break;
        }
        hash.addData(QByteArrayView(chunk.constData(), n));
        // Counted from the bytes hashed, not from the size measured at opening, so hash and size
        // describe the same content even when the file changes length.
        size += n;
    }
    return Fingerprint{QString::fromLatin1(hash.result().toHex()), size};
}

QList<QString> regularFilesIn(const QString &folder) {
    DIR *dir = ::opendir(native(folder).constData());
    if (!dir) {
        fail(QStringLiteral("Не удалось прочитать папку %1").arg(folder), errno);
    }
    QList<QString> names;
    // This descriptor belongs to `dir`: closedir closes it, so it gets no Fd of its own.
    const int dirFd = ::dirfd(dir);
    while (const dirent *entry = ::readdir(dir)) {
        struct stat info {};
        // Leaves out "." and ".." as folders, and also an entry that vanished after readdir named
        // it. The names come in the directory's own order, unsorted.
        if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
            names.append(QFile::decodeName(entry->d_name));
        }
    }
    ::closedir(dir);
    return names;
}

} // namespace tazu::files
