#include "app/p2p/part_file.h"

#include "util/on_worker.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tazu {

namespace {

[[noreturn]] void fail(const QString &what, int code) {
    throw files::FileError(QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(code))), code);
}

std::function<void(PartStep, qint64)> &partWatch() {
    static std::function<void(PartStep, qint64)> watch;
    return watch;
}

qint64 lengthOf(const files::Fd &part) {
    struct stat status {};
    return ::fstat(part.get(), &status) == 0 ? static_cast<qint64>(status.st_size) : -1;
}

void tellPartWatch(PartStep step, qint64 length) {
    if (partWatch()) {
        partWatch()(step, length);
    }
}

} // namespace

OpenPart openPartAt(const QString &path, qint64 length, int mode) {
    // ext4 takes a file cut to nothing for one being replaced and writes all
    // of it out as it closes, which held the end of a download for about
    // 0.4 s per GiB: a start from 0 takes a new file instead.
    if (length == 0 && partLength(path) > 0) {
        files::removeFile(path);
    }
    const QByteArray name = QFile::encodeName(path);
    auto part = std::make_shared<files::Fd>(::open(name.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode));
    if (part->get() < 0) {
        fail(QStringLiteral("Не удалось открыть файл %1").arg(path), errno);
    }
    // Cut only a length that differs, for the same reason.
    struct stat status {};
    if (::fstat(part->get(), &status) != 0 || (status.st_size != length && ::ftruncate(part->get(), length) != 0)
        || ::lseek(part->get(), length, SEEK_SET) != length) {
        fail(QStringLiteral("Не удалось подготовить файл %1").arg(path), errno);
    }
    return part;
}

qint64 partLength(const QString &path) {
    return files::regularSize(path, files::Links::refuse).value_or(0);
}

QCoro::Task<void> appendToPart(OpenPart part, QByteArrayList pieces) {
    auto writing = onWorker<bool>([part, pieces] {
        for (const QByteArray &bytes : pieces) {
            files::writeAll(part->get(), bytes, QStringLiteral("Не удалось записать файл"));
        }
        return true;
    });
    co_await std::move(writing);
}

namespace {

// Syncs wait on the disk for tens of milliseconds each: on the shared pool
// they made a fast download measurably slower; on a thread of their own
// they wait beside its writes and block digests.
QThreadPool *syncThread() {
    static QThreadPool *const pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(1);
        return made;
    }();
    return pool;
}

} // namespace

QCoro::Task<void> syncPart(OpenPart part) {
    const auto sync = [part] {
        // Taken before the sync: writes may go on beside it, and only what
        // was there when it began is surely on the disk after it.
        const qint64 length = partWatch() ? lengthOf(*part) : -1;
        if (::fdatasync(part->get()) != 0) {
            fail(QStringLiteral("Не удалось записать файл на диск"), errno);
        }
        tellPartWatch(PartStep::synced, length);
        return true;
    };
    auto syncing = onWorker<bool>(sync, syncThread());
    co_await std::move(syncing);
}

QCoro::Task<void> closePart(OpenPart part) {
    if (!part) {
        co_return;
    }
    auto closing = onWorker<bool>([part = std::move(part)]() mutable {
        tellPartWatch(PartStep::closed, partWatch() ? lengthOf(*part) : -1);
        part.reset();
        return true;
    });
    co_await std::move(closing);
}

void setPartWatch(std::function<void(PartStep step, qint64 length)> watch) {
    partWatch() = std::move(watch);
}

} // namespace tazu
