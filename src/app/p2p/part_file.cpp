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

} // namespace

OpenPart openPartAt(const QString &path, qint64 length, int mode) {
    const QByteArray name = QFile::encodeName(path);
    auto part = std::make_shared<files::Fd>(::open(name.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode));
    if (part->get() < 0) {
        fail(QStringLiteral("Не удалось открыть файл %1").arg(path), errno);
    }
    // Cut only a length that differs: ext4 takes a file cut to nothing for
    // one being replaced and writes all of it out as it closes, which held
    // the end of every new download for about 0.4 s per GiB.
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

} // namespace tazu
