#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>

namespace tazu {

// What a sender reads a file from.
class FileSource {
public:
    FileSource() = default;
    virtual ~FileSource() = default;
    FileSource(const FileSource &) = delete;
    FileSource &operator=(const FileSource &) = delete;

    virtual QCoro::Task<void> close() = 0;
    // Up to `length` bytes at `offset`; fewer only at the end of the file.
    virtual QCoro::Task<QByteArray> read(qint64 offset, qint64 length) = 0;
    [[nodiscard]] virtual qint64 size() const = 0;
};

// A file the user picked to send directly.
struct PickedShare {
    QString path;
    QString name;
    qint64 size = 0;
    QString mime;
};

// The shared file when it is still a regular file of exactly `size` bytes;
// null otherwise (the peer then hears it is gone). Never waits on a FIFO.
QCoro::Task<std::shared_ptr<FileSource>> openShare(QString path, qint64 size);
// Releases what sharing the file held: nothing on this platform.
QCoro::Task<void> forgetShare(QString path);

} // namespace tazu
