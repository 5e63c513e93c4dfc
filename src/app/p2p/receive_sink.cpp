/*
 * Receives a download into a part file beside its target and renames it into place once it is
 * complete. receiveSink either resumes the part a record names or claims a fresh name by creating
 * an empty part. The sink's public calls pass through one queue, so the private steps do not
 * overlap, except that _recordSynced is called by the syncs beside them. start must come before
 * write and verified, since both need the open file. The offset told to the record callback
 * follows the synced bytes, not the written ones.
 */
#include "app/p2p/receive_sink.h"

#include "app/media/downloads.h"
#include "app/media/local_files.h"
#include "app/p2p/part_file.h"
#include "app/p2p/part_syncs.h"
#include "app/p2p/transfer_protocol.h"
#include "app/p2p/transfer_wire.h"
#include "util/async_mutex.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>

namespace tazu {

namespace {

// Resuming looks for the recorded target plus this suffix, so parts written under another suffix
// would not be found again.
const QString kPartSuffix = QStringLiteral(".tazupart");
const QString kPaused = QStringLiteral("Скачивание остановлено");
// A download is the user's file: the umask decides as for any other program.
constexpr int kUserFileMode = 0666;

// A download into the download folder, written as target + ".tazupart".
class PathSink final : public ReceiveSink, public std::enable_shared_from_this<PathSink> {
public:
    // _part is built from _target, so _target must stay declared before it. The given offset is a
    // claim that _start still checks against the part's length.
    PathSink(QString target, qint64 verified, RecordCallback onRecord)
        : _target(std::move(target)), _part(_target + kPartSuffix), _verified(verified), _onRecord(std::move(onRecord)) {}

    QCoro::Task<void> finish() override {
        // The queued step holds the sink, so it lives until the step has run even if the caller
        // lets go. This needs a sink owned by a shared_ptr.
        return _queue.run([self = shared_from_this()] { return self->_finish(); });
    }
    QCoro::Task<void> verified(qint64 offset) override {
        return _queue.run([self = shared_from_this(), offset] { return self->_keep(offset); });
    }
    QCoro::Task<void> write(QByteArrayList pieces) override {
        return _queue.run([self = shared_from_this(), pieces] { return self->_write(pieces); });
    }
    QCoro::Task<qint64> start() override {
        return _queue.run([self = shared_from_this()] { return self->_start(); });
    }
    QCoro::Task<void> discard() override {
        return _queue.run([self = shared_from_this()] { return self->_discard(); });
    }
    QCoro::Task<void> pause() override {
        return _queue.run([self = shared_from_this()] { return self->_pause(); });
    }
    [[nodiscard]] std::optional<QString> savedPath() const override { return _savedPath; }

private:
    // Settling comes first: a record still on its way would otherwise change _verified after it
    // was compared with the part. A file left open by an earlier start is closed before the part
    // is opened again.
    QCoro::Task<qint64> _start() {
        auto settling = _syncs.settle(PartSyncs::Failure::ignore);
        co_await std::move(settling);
        auto closing = closePart(std::exchange(_file, {}));
        co_await std::move(closing);
        // A part cut short since its record resumes after the last whole
        // block it still holds.
        const qint64 held = partLength(_part);
        if (held < _verified) {
            // Were a block 100 bytes, a record of 300 with 250 bytes held would resume at 200. A
            // part longer than its record resumes at the recorded offset.
            _verified = held - held % wire::kBlockSize;
        }
        _file = openPartAt(_part, _verified, kUserFileMode);
        // Told before any byte arrives, so the caller can find the part again even if the transfer
        // breaks at once, and learns of an offset that was lowered.
        _record();
        co_return qint64(_verified);
    }

    QCoro::Task<void> _write(QByteArrayList pieces) {
        // _file is empty before start and after finish, pause or discard, so a late write is
        // turned away instead of reaching a closed part.
        if (!_file) {
            throw TransferException(kPaused, true);
        }
        auto writing = appendToPart(_file, std::move(pieces));
        co_await std::move(writing);
    }

    QCoro::Task<void> _keep(qint64 offset) {
        if (!_file) {
            throw TransferException(kPaused, true);
        }
        // Returns without waiting for the disk, so writes queued behind it go on. The failure of
        // an earlier sync comes out here, as an exception from verified().
        _syncs.keep(_file, offset, [self = shared_from_this()](qint64 synced) { return self->_recordSynced(synced); });
        co_return;
    }

    // Must not go through _queue: a step waiting in settle holds the queue while this runs, and
    // the two would wait for each other.
    QCoro::Task<void> _recordSynced(qint64 offset) {
        _verified = offset;
        _record();
        co_return;
    }

    QCoro::Task<void> _finish() {
        // A sync that failed throws here, before the rename, so a file whose bytes may not be on
        // the disk does not get its final name.
        auto settling = _syncs.settle(PartSyncs::Failure::raise);
        co_await std::move(settling);
        // The exchange empties _file before the wait, so the member does not name a file that is
        // being closed.
        auto closing = closePart(std::exchange(_file, {}));
        co_await std::move(closing);
        const QFileInfo target(_target);
        const QString folder = target.path();
        const QString name = target.fileName();
        // The target was free when the download began, but that may be long ago, so it is looked
        // at again.
        QString final = files::occupied(_target) ? uniqueDownloadPath(folder, name) : _target;
        // A file that appears under the chosen name meanwhile is kept: the
        // part goes on to the next free name.
        while (!renameIntoPlace(_part, final)) {
            final = uniqueDownloadPath(folder, name);
        }
        // Set after the rename has succeeded, so a path here means the file stood under it.
        _savedPath = final;
        co_return;
    }

    QCoro::Task<void> _pause() {
        auto settling = _syncs.settle(PartSyncs::Failure::ignore);
        co_await std::move(settling);
        auto closing = closePart(std::exchange(_file, {}));
        co_await std::move(closing);
    }

    // Settles before the offset is cleared, or a late record would bring the old one back. The
    // callback is not told: an old record is passed over by receiveSink once its part is gone.
    QCoro::Task<void> _discard() {
        auto settling = _syncs.settle(PartSyncs::Failure::ignore);
        co_await std::move(settling);
        auto closing = closePart(std::exchange(_file, {}));
        co_await std::move(closing);
        _verified = 0;
        try {
            files::removeFile(_part);
        } catch (const files::FileError &) {
            // What is left is only a part file under a name nobody uses.
        }
    }

    // Reads _verified, so the new offset must be stored before this is called.
    void _record() {
        ResumeRecord record = ResumeRecord::object();
        record["target"] = _target.toStdString();
        record["verified"] = _verified;
        _onRecord(record);
    }

    QString _target;
    QString _part;
    // The last recorded offset. Writing does not move it, so the part may hold more bytes than
    // this says.
    qint64 _verified;
    RecordCallback _onRecord;
    OpenPart _file;
    // The syncs of kept offsets, each recorded once it is done.
    PartSyncs _syncs;
    std::optional<QString> _savedPath;
    AsyncMutex _queue;
};

// A missing or malformed record gives none, which makes receiveSink begin a new download instead
// of failing.
std::optional<QString> recordedTarget(const std::optional<ResumeRecord> &record) {
    if (!record || !record->is_object()) {
        return std::nullopt;
    }
    const auto found = record->find("target");
    if (found == record->end() || !found->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(found->get<std::string>());
}

qint64 recordedVerified(const std::optional<ResumeRecord> &record) {
    if (!record || !record->is_object()) {
        return 0;
    }
    const auto found = record->find("verified");
    if (found == record->end()) {
        return 0;
    }
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        // Both number forms are brought into the range of qint64: 9223372036854775808 is one too
        // large and gives 0, and -5 gives 0 below.
        return value <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()) ? static_cast<qint64>(value) : 0;
    }
    return found->is_number_integer() ? std::max<qint64>(0, found->get<qint64>()) : 0;
}

} // namespace

// The name is free at the moment of the check and not reserved, so a caller must claim it in a way
// that fails when someone else was faster, and then ask again.
QString uniqueDownloadPath(const QString &folder, const QString &name) {
    for (qint64 n = 0;; ++n) {
        const QString candidate = folder + QLatin1Char('/') + numberedName(name, n);
        if (!files::occupied(candidate) && !files::occupied(candidate + kPartSuffix)) {
            return candidate;
        }
    }
}

QCoro::Task<std::shared_ptr<ReceiveSink>> receiveSink(
    std::optional<QString> folder, QString name, RecordCallback onRecord, std::optional<ResumeRecord> record) {
    const std::optional<QString> target = recordedTarget(record);
    // The record is used when its part is still a regular file. Otherwise the download starts over
    // under a new name.
    if (target && files::regularSize(*target + kPartSuffix, files::Links::refuse)) {
        co_return std::shared_ptr<ReceiveSink>(std::make_shared<PathSink>(*target, recordedVerified(record), std::move(onRecord)));
    }
    auto finding = downloadFolder(std::move(folder));
    const QString downloads = co_await std::move(finding);
    files::makeFolder(downloads, false);
    const QString safe = safeDownloadName(name);
    for (;;) {
        const QString candidate = uniqueDownloadPath(downloads, safe);
        try {
            // The empty part reserves the name: creating it fails with EEXIST if it exists, and
            // once there it makes uniqueDownloadPath pass over this name for others.
            files::writeFile(candidate + kPartSuffix, QByteArray(), true, kUserFileMode, files::Sync::none);
        } catch (const files::FileError &error) {
            // Another download took the name meanwhile.
            if (error.code() == EEXIST) {
                continue;
            }
            throw;
        }
        co_return std::shared_ptr<ReceiveSink>(std::make_shared<PathSink>(candidate, 0, std::move(onRecord)));
    }
}

} // namespace tazu
