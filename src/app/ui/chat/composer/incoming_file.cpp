/*
 * Turns paths into IncomingFile values on a worker, so that slow disks do not hold up the event
 * loop. The result has one entry per path in the same order, with none for a path that could not
 * be read.
 */
#include "app/ui/chat/composer/incoming_file.h"

#include "app/media/local_files.h"
#include "util/on_worker.h"

#include <algorithm>

namespace tazu {

namespace {

std::optional<IncomingFile> readOne(const QString &path) {
    try {
        const std::optional<qint64> size = files::regularSize(path, files::Links::follow);
        if (!size) {
            return std::nullopt;
        }
        IncomingFile file{baseName(path), std::nullopt, path, *size};
        if (!IncomingFile::fitsInMemory(*size)) {
            return file;
        }
        // The file may have changed since its size was taken, so the limit is passed again and the
        // size below comes from the bytes really read.
        std::optional<QByteArray> bytes = files::readRegular(path, files::Links::follow, IncomingFile::kInMemoryLimit);
        if (!bytes) {
            return std::nullopt;
        }
        file.size = bytes->size();
        file.bytes = std::move(*bytes);
        return file;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace

QString baseName(const QString &path) {
    // Without a separator both searches give -1, and `mid(0)` keeps the whole string.
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(cut + 1);
}

QCoro::Task<QList<std::optional<IncomingFile>>> readIncoming(QStringList paths) {
    auto job = [paths] {
        QList<std::optional<IncomingFile>> read;
        for (const QString &path : paths) {
            read.append(readOne(path));
        }
        return read;
    };
    auto reading = onWorker<QList<std::optional<IncomingFile>>>(std::move(job));
    co_return co_await std::move(reading);
}

} // namespace tazu
