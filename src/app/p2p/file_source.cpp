/*
 * Opens a shared file for a sender and reads ranges of it on a worker. openShare accepts the path
 * only while it is a regular file of the expected size, then passes the descriptor to a
 * PathSource. The source and each read in progress share ownership of that descriptor. The size is
 * compared once, at opening; reads do not compare it again.
 */
#include "app/p2p/file_source.h"

#include "app/media/local_files.h"
#include "util/on_worker.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace tazu {

namespace {

const QString kReadFailed = QStringLiteral("Не удалось прочитать файл");

// A shared file opened for reading, read off the event loop.
class PathSource final : public FileSource {
public:
    PathSource(int fd, qint64 size) : _file(std::make_shared<files::Fd>(fd)), _size(size) {}

    QCoro::Task<void> close() override {
        // Drops only this object's reference. A read already handed to the worker has its own, so
        // the descriptor stays open until that read ends.
        _file.reset();
        co_return;
    }

    QCoro::Task<QByteArray> read(qint64 offset, qint64 length) override {
        if (!_file || offset < 0 || length < 0) {
            throw files::FileError(kReadFailed, EBADF);
        }
        // The lambda copies the pointer and the range and does not touch the source itself, which
        // may be closed meanwhile.
        auto reading = onWorker<QByteArray>([file = _file, offset, length] {
            QByteArray bytes(static_cast<qsizetype>(length), Qt::Uninitialized);
            qsizetype got = 0;
            // pread may return less than asked. If 65536 bytes are wanted and 40000 arrive, the
            // next turn asks for 25536 at offset + 40000.
            while (got < bytes.size()) {
                const ssize_t n = ::pread(file->get(), bytes.data() + got, static_cast<size_t>(bytes.size() - got),
                    static_cast<off_t>(offset + got));
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n < 0) {
                    throw files::FileError(
                        QStringLiteral("%1: %2").arg(kReadFailed, QString::fromLocal8Bit(std::strerror(errno))), errno);
                }
                // End of file: asking for 20 bytes at offset 90 of a 100-byte file gets 10, then
                // 0, and the buffer is cut to 10.
                if (n == 0) {
                    break;
                }
                got += n;
            }
            bytes.truncate(got);
            return bytes;
        });
        co_return co_await std::move(reading);
    }

    [[nodiscard]] qint64 size() const override { return _size; }

private:
    std::shared_ptr<files::Fd> _file;
    qint64 _size;
};

} // namespace

QCoro::Task<std::shared_ptr<FileSource>> openShare(QString path, qint64 size) {
    // Only a regular file, opened without waiting: a FIFO in its place
    // would otherwise hold the event loop until a writer appears.
    const auto opened = files::openRegular(path, files::Links::follow);
    if (!opened) {
        co_return std::shared_ptr<FileSource>();
    }
    if (opened->second != size) {
        // Takes ownership of the raw descriptor so that it is closed on return; no PathSource will
        // do it here.
        files::Fd closing(opened->first);
        co_return std::shared_ptr<FileSource>();
    }
    co_return std::shared_ptr<FileSource>(std::make_shared<PathSource>(opened->first, size));
}

QCoro::Task<void> forgetShare(QString path) {
    Q_UNUSED(path)
    co_return;
}

} // namespace tazu
