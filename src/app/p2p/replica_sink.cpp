/*
 * Keeps an encrypted replica in the program's data folder as a part file, with a side file holding
 * the offset a later attempt may resume from. Public calls run one after another through the
 * queue. start forms the path, marks the part as active and opens it; write appends; verified
 * hands the offset to the syncs, which update the side file once the bytes are on the disk. finish
 * and pause close the part but leave it for bytes(). The set of active parts is shared by the
 * sinks of the process, and both clean-up functions pass over what it holds.
 */
#include "app/p2p/replica_sink.h"

#include "app/media/local_files.h"
#include "protocol/media_id.h"
#include "util/on_worker.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <vector>

#include <sys/stat.h>

namespace tazu {

namespace {

const QString kPartsFolder = QStringLiteral("encrypted-parts");
const QString kReplicaPartSuffix = QStringLiteral(".part");
const QString kVerifiedSuffix = QStringLiteral(".verified");
const QString kBadFile = QStringLiteral("Неверный файл");
const QString kBadScope = QStringLiteral("Неверный ключ аккаунта");
const QString kNoDataFolder = QStringLiteral("Нет папки для данных программы");
const QString kNotOpen = QStringLiteral("Файл копии не открыт");

constexpr qsizetype kIdLength = 32;
constexpr qsizetype kScopeLength = 64;
// A resume offset must be a multiple of this, or the full size for a last block that is shorter.
constexpr qint64 kBlockSize = 16'777'216;
constexpr qint64 kKeptBytes = 1'073'741'824;
constexpr qint64 kKeptSeconds = 604'800;
// The side file holds one decimal number.
constexpr qint64 kSideFileLimit = 32;
// The program's own files are private to the user.
constexpr int kPrivateMode = 0600;

// The parts some sink of this process has open; housekeeping leaves them alone.
QSet<QString> &activeParts() {
    // The set has no lock, so sinks and clean-up must use it from one thread. The work handed to
    // onWorker does not touch it.
    static QSet<QString> active;
    return active;
}

// The scope becomes a folder name: only the account key's one form is taken.
QString partsFolder(const QString &scope) {
    // Hex digits alone cannot form a separator or a parent folder, so the path stays below the
    // parts folder.
    if (!isLowerHex(scope, kScopeLength)) {
        throw StateError(kBadScope);
    }
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (base.isEmpty()) {
        throw StateError(kNoDataFolder);
    }
    return base + QLatin1Char('/') + kPartsFolder + QLatin1Char('/') + scope;
}

struct PartInfo {
    QString path;
    qint64 length = 0;
    qint64 modified = 0; // seconds since the epoch
};

// Deletes the unused parts from the oldest on while they hold more than
// 1 GiB, and every one older than 7 days.
void prune(const QString &folder) {
    std::vector<PartInfo> parts;
    for (const QString &name : files::regularFilesIn(folder)) {
        const QString path = folder + QLatin1Char('/') + name;
        // Side files end in ".verified" and so are not listed by themselves; they go together with
        // their part. Active parts count neither for deletion nor towards the total.
        if (!name.endsWith(kReplicaPartSuffix) || activeParts().contains(path)) {
            continue;
        }
        struct stat info {};
        // lstat does not follow a link, and a file that has vanished since the listing is passed
        // over.
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
            continue;
        }
        parts.push_back({path, static_cast<qint64>(info.st_size), static_cast<qint64>(info.st_mtime)});
    }
    std::sort(parts.begin(), parts.end(), [](const PartInfo &a, const PartInfo &b) { return a.modified < b.modified; });
    qint64 total = 0;
    for (const PartInfo &part : parts) {
        total += part.length;
    }
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (const PartInfo &part : parts) {
        // With unused parts of 600, 300 and 400 MiB from the oldest on, the total of 1300 is over
        // 1024, so the first goes; at 700 the rest stay unless they are too old. An age of exactly
        // 604,800 seconds is already too old.
        if (total <= kKeptBytes && now - part.modified < kKeptSeconds) {
            continue;
        }
        files::removeFile(part.path);
        // Left behind, the offset would outlive its bytes and be read for a later part with the
        // same id.
        files::removeFile(part.path + kVerifiedSuffix);
        total -= part.length;
    }
}

// The offset in the side file: 0 for anything but an integer; none when
// there is no side file.
std::optional<qint64> sideOffset(const QString &side) {
    const std::optional<QByteArray> text = files::readRegular(side, files::Links::refuse, kSideFileLimit);
    if (!text) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text->trimmed().toLongLong(&ok);
    // "abc" gives 0, while "-5" comes back as -5: the range is checked by _start, which knows the
    // part's length and size.
    return ok ? value : 0;
}

} // namespace

ReplicaSink::ReplicaSink(QString scope, QString id, qint64 size)
    : _scope(std::move(scope)), _id(std::move(id)), _size(size) {}

QCoro::Task<void> ReplicaSink::finish() {
    return _queue.run([self = shared_from_this()] { return self->_finish(); });
}

QCoro::Task<void> ReplicaSink::verified(qint64 offset) {
    return _queue.run([self = shared_from_this(), offset] { return self->_keep(offset); });
}

QCoro::Task<void> ReplicaSink::write(QByteArrayList pieces) {
    return _queue.run([self = shared_from_this(), pieces] { return self->_write(pieces); });
}

QCoro::Task<qint64> ReplicaSink::start() {
    return _queue.run([self = shared_from_this()] { return self->_start(); });
}

QCoro::Task<void> ReplicaSink::discard() {
    return _queue.run([self = shared_from_this()] { return self->_discard(); });
}

QCoro::Task<void> ReplicaSink::pause() {
    return _queue.run([self = shared_from_this()] { return self->_pause(); });
}

QCoro::Task<QByteArray> ReplicaSink::bytes() {
    return _queue.run([self = shared_from_this()] { return self->_bytes(); });
}

QCoro::Task<qint64> ReplicaSink::_start() {
    // The id becomes a file name: checked before any path is formed.
    if (!isLowerHex(_id, kIdLength)) {
        throw StateError(kBadFile);
    }
    const QString folder = partsFolder(_scope);
    files::makeFolder(folder, true);
    _part = folder + QLatin1Char('/') + _id + kReplicaPartSuffix;
    // Must come before prune, which could otherwise delete the very part about to be resumed.
    activeParts().insert(_part);
    prune(folder);
    // The side file wins over the offset in memory. Without one the sink keeps its own, which is 0
    // for a new sink.
    if (const auto stored = sideOffset(_part + kVerifiedSuffix)) {
        _verified = *stored;
    }
    const qint64 length = partLength(_part);
    // For a size and a length of 20,000,000, the offsets 16,777,216 and 20,000,000 are taken, but
    // 18,000,000 is neither a block boundary nor the end and falls back to 0. An offset beyond the
    // part's length would vouch for bytes that are not there.
    if (_verified < 0 || _verified > length || _verified > _size || (_verified % kBlockSize != 0 && _verified != _size)) {
        _verified = 0;
    }
    auto settling = _syncs.settle(PartSyncs::Failure::ignore);
    co_await std::move(settling);
    auto closing = closePart(std::exchange(_file, {}));
    co_await std::move(closing);
    _file = openPartAt(_part, _verified, kPrivateMode);
    co_return qint64(_verified);
}

QCoro::Task<void> ReplicaSink::_write(QByteArrayList pieces) {
    // The file is open between start and the next finish, pause or discard; outside that span
    // there is nothing to append to.
    if (!_file) {
        throw StateError(kNotOpen);
    }
    auto writing = appendToPart(_file, std::move(pieces));
    co_await std::move(writing);
}

QCoro::Task<void> ReplicaSink::_keep(qint64 offset) {
    if (!_file) {
        throw StateError(kNotOpen);
    }
    _syncs.keep(_file, offset, [self = shared_from_this()](qint64 synced) { return self->_recordSynced(synced); });
    co_return;
}

// Called by the syncs, outside the queue, since the step that settles them holds it. The worker
// gets copies of the path and offset, and _verified moves after the side file is written, so a
// failed write leaves the old offset in memory.
QCoro::Task<void> ReplicaSink::_recordSynced(qint64 offset) {
    auto keeping = onWorker<bool>([side = _part + kVerifiedSuffix, offset] {
        files::writeFile(side, QByteArray::number(offset), false, kPrivateMode, files::Sync::toDisk);
        return true;
    });
    co_await std::move(keeping);
    _verified = offset;
}

QCoro::Task<void> ReplicaSink::_finish() {
    // Raises a failed sync before anything is closed; the part then stays open and active until a
    // pause or discard. The settle inside _pause would ignore that failure.
    auto settling = _syncs.settle(PartSyncs::Failure::raise);
    co_await std::move(settling);
    // The part stays where it is for bytes().
    auto pausing = _pause();
    // Calls the private step directly: pause() would queue behind this very operation and wait for
    // it forever.
    co_await std::move(pausing);
}

QCoro::Task<void> ReplicaSink::_pause() {
    auto settling = _syncs.settle(PartSyncs::Failure::ignore);
    co_await std::move(settling);
    auto closing = closePart(std::exchange(_file, {}));
    co_await std::move(closing);
    // Leaves the active set after the file is closed, and from then on another sink's start may
    // prune the part. The path is empty when start has not got as far as forming it.
    if (!_part.isEmpty()) {
        activeParts().remove(_part);
    }
}

// The part must be closed and its syncs settled first, or a late sync could write the side file
// again after it was deleted.
QCoro::Task<void> ReplicaSink::_discard() {
    auto pausing = _pause();
    co_await std::move(pausing);
    if (!_part.isEmpty()) {
        files::removeFile(_part);
        files::removeFile(_part + kVerifiedSuffix);
    }
    _verified = 0;
}

// Empty bytes mean that start was not reached, that the part could not be read, or that it is
// empty. The length is not compared with the expected size here, so the caller must do that.
QCoro::Task<QByteArray> ReplicaSink::_bytes() {
    if (_part.isEmpty()) {
        co_return QByteArray();
    }
    auto reading = onWorker<std::optional<QByteArray>>(
        [part = _part, size = _size] { return files::readRegular(part, files::Links::refuse, std::max<qint64>(0, size)); });
    const std::optional<QByteArray> content = co_await std::move(reading);
    co_return content.value_or(QByteArray());
}

QCoro::Task<void> clearReplicaParts(QString scope) {
    const QString folder = partsFolder(scope);
    const QFileInfo found(folder);
    // A linked folder is refused, so the deletion cannot reach files somewhere else.
    if (!found.exists() || found.isSymLink() || !found.isDir()) {
        co_return;
    }
    static const QRegularExpression partName(QStringLiteral("^[0-9a-f]{32}\\.part(?:\\.verified)?$"));
    for (const QString &name : files::regularFilesIn(folder)) {
        const QString path = folder + QLatin1Char('/') + name;
        // The active set holds part paths, so a side file is looked up by its part:
        // "x.part.verified" becomes "x.part". Otherwise the side file of an open part would be
        // deleted.
        const QString part = path.endsWith(kVerifiedSuffix) ? path.chopped(kVerifiedSuffix.size()) : path;
        if (activeParts().contains(part) || !partName.match(name).hasMatch()) {
            continue;
        }
        files::removeFile(path);
    }
    co_return;
}

} // namespace tazu
