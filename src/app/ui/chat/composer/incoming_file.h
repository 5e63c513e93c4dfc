#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tazu {

// A file handed to a chat (dropped, pasted or picked). Small files carry
// their bytes; a file above kInMemoryLimit carries only its path and is
// never read into memory.
struct IncomingFile final {
    static constexpr qint64 kInMemoryLimit = 209'715'200;

    QString name;
    std::optional<QByteArray> bytes;
    std::optional<QString> path;
    qint64 size = 0;

    // Whether a file of that size may travel as bytes.
    [[nodiscard]] static bool fitsInMemory(qint64 size) { return size <= kInMemoryLimit; }
};

// The part of a path after its last "/" or "\".
[[nodiscard]] QString baseName(const QString &path);
// Reads the regular files at `paths` off the event loop, in order: a file
// within the limit whole, a larger one by path and size only. Anything that
// is not a regular file, or fails to read, is none; nothing ever waits on a
// FIFO or a device.
[[nodiscard]] QCoro::Task<QList<std::optional<IncomingFile>>> readIncoming(QStringList paths);

} // namespace tazu
