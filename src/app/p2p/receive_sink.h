#pragma once

#include "protocol/j.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tazu {

// Where a receiver writes a file. Each sink runs its operations one after
// another, in the order they were asked; a failed one does not stop the rest.
class ReceiveSink {
public:
    ReceiveSink() = default;
    virtual ~ReceiveSink() = default;
    ReceiveSink(const ReceiveSink &) = delete;
    ReceiveSink &operator=(const ReceiveSink &) = delete;

    // The file is complete: make it final.
    virtual QCoro::Task<void> finish() = 0;
    // Every byte before `offset` has been checked: keep that. Its record may
    // follow, once the bytes are on the disk, until the next call ends.
    virtual QCoro::Task<void> verified(qint64 offset) = 0;
    // Appends the pieces, in order, at the current position.
    virtual QCoro::Task<void> write(QByteArrayList pieces) = 0;
    // Opens for writing: the offset to resume from.
    virtual QCoro::Task<qint64> start() = 0;
    // Throws the partial data away.
    virtual QCoro::Task<void> discard() = 0;
    // Closes the file and keeps the data.
    virtual QCoro::Task<void> pause() = 0;
    // The final path once finished.
    [[nodiscard]] virtual std::optional<QString> savedPath() const = 0;
};

// Where a download resumes: {"target": path, "verified": offset}.
using ResumeRecord = Json;
using RecordCallback = std::function<void(const ResumeRecord &record)>;

// A download into the download folder (`folder` is the user's setting), as
// the offered `name` made safe and free, written under a ".tazupart" name
// until it is complete. `record` is the resume record of an earlier attempt.
QCoro::Task<std::shared_ptr<ReceiveSink>> receiveSink(
    std::optional<QString> folder, QString name, RecordCallback onRecord, std::optional<ResumeRecord> record);

// The first free name for `name` in the folder: neither the file nor its
// part file exists (a dangling link counts as taken).
[[nodiscard]] QString uniqueDownloadPath(const QString &folder, const QString &name);

} // namespace tazu
