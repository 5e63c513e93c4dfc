#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace tazu {

class Providers;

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

// Sends the files into the chat, with the reply going along. The send
// pipeline fills this in; until then nothing is sent.
inline QCoro::Task<void> sendFileBytes(Providers &, qint64, QList<IncomingFile>, std::optional<qint64>) {
    co_return;
}

} // namespace tazu
