/*
 * Keeps encrypted media on disk in one folder per account key, each entry being a ciphertext
 * (.enc) and a sidecar (.json) with its hash, size, chat and time of last use. Every public
 * operation takes the lock _chain and then runs _load, which scans the folder once and fills the
 * index in memory. The private coroutines take no lock and rely on the caller holding it. File
 * work runs on a worker, while the index is changed in the coroutine after the worker has
 * finished. When the total passes the limit, the entries used longest ago go first.
 */
#include "app/media/cipher_cache.h"

#include "app/media/local_files.h"
#include "app/media/sha256_hex.h"
#include "protocol/j.h"
#include "protocol/media_id.h"
#include "util/on_worker.h"

#include <QDateTime>
#include <QStandardPaths>

#include <algorithm>
#include <exception>

namespace tazu {

namespace {

const QString kNoDataFolder = QStringLiteral("Нет папки для данных программы");
const QString kBadKey = QStringLiteral("Неверный ключ аккаунта");
const QString kCacheFolder = QStringLiteral("encrypted-media");

constexpr int kPrivateFile = 0600;
constexpr qint64 kMaxSidecar = 64 * 1024;
// The length of a SHA-256 in hex; the account key must have the same form.
constexpr qsizetype kHashLength = 64;

// A damaged entry is deleted, while an unreadable one is kept, since a failed read does not prove
// the content wrong.
enum class Verdict { intact, damaged, unreadable };

QString pathIn(const QString &folder, const QString &id, const char *suffix) {
    return folder + QLatin1Char('/') + id + QLatin1String(suffix);
}

// Deletes only a regular file: a link planted under an entry's name stays.
void removeOwn(const QString &path) {
    if (files::regularSize(path, files::Links::refuse)) {
        files::removeFile(path);
    }
}

void removeEntryFiles(const QString &folder, const QString &id) {
    for (const char *suffix : {".enc", ".json", ".part"}) {
        removeOwn(pathIn(folder, id, suffix));
    }
}

// A missing chat is written as null, which readSidecar takes as no chat because it accepts only an
// integer there.
QByteArray sidecarText(const CipherCache::Record &record) {
    Json sidecar = Json::object();
    sidecar["hash"] = record.hash.toStdString();
    sidecar["size"] = record.size;
    sidecar["chat"] = record.chat ? Json(*record.chat) : Json(nullptr);
    sidecar["at"] = record.at;
    return jsonText(sidecar);
}

// A sidecar that says what a sidecar of ours says, or nothing.
std::optional<CipherCache::Record> readSidecar(const QString &path) {
    const std::optional<QByteArray> text = files::readRegular(path, files::Links::refuse, kMaxSidecar);
    if (!text) {
        return std::nullopt;
    }
    // Parsing with exceptions off gives a discarded value for broken text, which the object check
    // below turns away.
    const Json sidecar = Json::parse(text->constData(), text->constData() + text->size(), nullptr, false);
    if (!sidecar.is_object()) {
        return std::nullopt;
    }
    const auto hash = sidecar.find("hash");
    const auto size = sidecar.find("size");
    if (hash == sidecar.end() || !hash->is_string() || size == sidecar.end() || !size->is_number_integer()) {
        return std::nullopt;
    }
    CipherCache::Record record;
    record.hash = QString::fromStdString(hash->get<std::string>());
    record.size = size->get<qint64>();
    // The hash and size are later compared with the real file, so a record that could never match
    // is refused here.
    if (!isLowerHex(record.hash, kHashLength) || record.size < 0) {
        return std::nullopt;
    }
    if (const auto chat = sidecar.find("chat"); chat != sidecar.end() && chat->is_number_integer()) {
        record.chat = chat->get<qint64>();
    }
    if (const auto at = sidecar.find("at"); at != sidecar.end() && at->is_number_integer()) {
        record.at = at->get<qint64>();
    }
    return record;
}

struct Scan {
    QList<CipherCache::Item> items;
    // The largest stamp among the accepted entries, from which _tick() continues after a restart.
    qint64 lastAt = 0;
};

// Blocking: makes the folder, deletes leftovers and every entry whose pair
// does not agree, and gives the accepted records in listing order.
Scan scanFolder(const QString &folder) {
    // The parent comes first: this drops the last path segment, the account key, and leaves the
    // shared cache folder.
    files::makeFolder(folder.section(QLatin1Char('/'), 0, -2), true);
    files::makeFolder(folder, true);
    Scan scan;
    QHash<QString, bool> accepted;
    for (const QString &name : files::regularFilesIn(folder)) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        const QString id = name.left(dot);
        const QStringView suffix = QStringView(name).mid(dot + 1);
        // Files whose names do not have the form of an entry are left alone.
        if (dot < 0 || !isMediaId(id)) {
            continue;
        }
        // A leftover of a put() that stopped before its rename, so it is no part of a finished
        // entry.
        if (suffix == u"part") {
            files::removeFile(pathIn(folder, id, ".part"));
        } else if (suffix == u"json") {
            const std::optional<CipherCache::Record> record = readSidecar(pathIn(folder, id, ".json"));
            // Only the size is compared, which keeps the scan from reading whole ciphertexts;
            // get() and source() check the hash.
            if (record && files::regularSize(pathIn(folder, id, ".enc"), files::Links::refuse) == record->size) {
                scan.items.append(CipherCache::Item{id, *record});
                scan.lastAt = std::max(scan.lastAt, record->at);
                accepted.insert(id, true);
            } else {
                files::removeFile(pathIn(folder, id, ".json"));
                removeOwn(pathIn(folder, id, ".enc"));
            }
        }
    }
    // Ciphertexts without an accepted sidecar.
    for (const QString &name : files::regularFilesIn(folder)) {
        // This needs a second pass, because only after all sidecars are judged is it known which
        // ciphertexts have none. Such a file remains when put() stops between the rename and the
        // writing of the sidecar.
        if (name.endsWith(QLatin1String(".enc"))) {
            const QString id = name.chopped(4);
            if (isMediaId(id) && !accepted.contains(id)) {
                files::removeFile(pathIn(folder, id, ".enc"));
            }
        }
    }
    return scan;
}

} // namespace

// Touches no disk and does not check the key; both wait for the first operation. The limit is a
// function asked anew each time, so a changed setting takes effect without a new cache.
CipherCache::CipherCache(QString key, Limit limit) : _key(std::move(key)), _limit(std::move(limit)) {}

QString CipherCache::_folder() {
    if (_directory.isEmpty()) {
        // The key becomes a folder name: only its one form is accepted.
        if (!isLowerHex(_key, kHashLength)) {
            throw StateError(kBadKey);
        }
        const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        if (base.isEmpty()) {
            throw StateError(kNoDataFolder);
        }
        // Set only after both checks pass, so a call that threw is tried afresh next time.
        _directory = base + QLatin1Char('/') + kCacheFolder + QLatin1Char('/') + _key;
    }
    return _directory;
}

QString CipherCache::_path(const QString &id, const char *suffix) {
    return pathIn(_folder(), id, suffix);
}

// Stamps strictly increase even if the clock stands still or goes back: with _lastAt at 1000 and
// the clock at 990 the result is 1001. The order of use therefore has no ties among new stamps.
qint64 CipherCache::_tick() {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    _lastAt = now > _lastAt ? now : _lastAt + 1;
    return _lastAt;
}

// Counts ciphertexts only; the sidecars are not part of the limit.
qint64 CipherCache::_total() const {
    qint64 total = 0;
    for (const Record &record : _records) {
        total += record.size;
    }
    return total;
}

void CipherCache::_index(const QString &id, const Record &record) {
    // A replaced entry keeps its place, so _order holds each id once and does not show recent use.
    if (!_records.contains(id)) {
        _order.append(id);
    }
    _records.insert(id, record);
}

QCoro::Task<void> CipherCache::_load() {
    if (_loaded) {
        co_return;
    }
    auto scanning = onWorker<Scan>([folder = _folder()] { return scanFolder(folder); });
    const Scan scan = co_await std::move(scanning);
    _order.clear();
    _records.clear();
    for (const Item &item : scan.items) {
        _index(item.id, item.record);
    }
    _lastAt = std::max(_lastAt, scan.lastAt);
    // Set only after the scan succeeded, so a failed scan is repeated by the next operation. It
    // comes before trimming, whose failure then does not cause another scan.
    _loaded = true;
    auto trimming = _trim();
    co_await std::move(trimming);
}

// A negative limit means no limit. With a limit of 100 and sizes 60, 50 and 30 from oldest to
// newest, the total of 140 drops to 80 after the first removal and the loop stops.
QCoro::Task<void> CipherCache::_trim() {
    const qint64 limit = _limit();
    if (limit < 0) {
        co_return;
    }
    // Sorted as a copy, because _remove() changes _order during the loop.
    QList<QString> oldestFirst = _order;
    std::stable_sort(oldestFirst.begin(), oldestFirst.end(),
                     [this](const QString &a, const QString &b) { return _records[a].at < _records[b].at; });
    for (const QString &id : oldestFirst) {
        if (_total() <= limit) {
            break;
        }
        auto removing = _remove(id);
        co_await std::move(removing);
    }
}

// The files go before the index entry: if the worker throws, the record stays and the removal can
// be tried again. An id without a record is fine, which put() needs when cleaning up a failed
// first write.
QCoro::Task<void> CipherCache::_remove(QString id) {
    auto removing = onWorker<bool>([folder = _folder(), id] {
        removeEntryFiles(folder, id);
        return true;
    });
    co_await std::move(removing);
    _records.remove(id);
    _order.removeOne(id);
}

QCoro::Task<void> CipherCache::put(QString id, QByteArray cipher, std::optional<qint64> chat) {
    if (!isMediaId(id)) {
        co_return;
    }
    const AsyncMutex::Guard guard = co_await _chain.lock();
    auto loading = _load();
    co_await std::move(loading);
    const qint64 limit = _limit();
    // A ciphertext larger than the whole limit is refused before anything is written. Otherwise
    // trimming would empty the cache and then delete the newcomer too. An entry already held under
    // this id stays.
    if (limit >= 0 && limit < cipher.size()) {
        co_return;
    }
    Record record;
    record.size = cipher.size();
    // Storing again without a chat keeps the chat already known for the entry.
    record.chat = chat ? chat : (_records.contains(id) ? _records[id].chat : std::nullopt);
    record.at = _tick();
    std::exception_ptr failure;
    try {
        auto writing = onWorker<QString>([folder = _folder(), id, cipher, record]() mutable {
            // The order matters. The ciphertext is written under a temporary name and then
            // renamed, so a half-written one never bears the final name. The sidecar comes last,
            // so a new entry interrupted before that has no sidecar and is deleted by the next
            // scan.
            files::writeFile(pathIn(folder, id, ".part"), cipher, false, kPrivateFile, files::Sync::toDisk);
            files::renameReplacing(pathIn(folder, id, ".part"), pathIn(folder, id, ".enc"));
            record.hash = sha256Hex(cipher);
            files::writeFile(pathIn(folder, id, ".json"), sidecarText(record), false, kPrivateFile,
                             files::Sync::toDisk);
            return record.hash;
        });
        record.hash = co_await std::move(writing);
    } catch (...) {
        // C++ forbids co_await inside a catch block, so the exception is kept and the cleanup
        // happens after it.
        failure = std::current_exception();
    }
    if (failure) {
        try {
            // The old ciphertext may already be replaced while the old sidecar remains, so the
            // whole entry goes. A second failure here is swallowed to let the caller see the
            // first.
            auto removing = _remove(id);
            co_await std::move(removing);
        } catch (...) {
        }
        std::rethrow_exception(failure);
    }
    _index(id, record);
    // The entry just stored has the newest stamp and so is the last candidate for removal.
    auto trimming = _trim();
    co_await std::move(trimming);
}

QCoro::Task<std::optional<QByteArray>> CipherCache::get(QString id) {
    if (!isMediaId(id)) {
        co_return std::nullopt;
    }
    const AsyncMutex::Guard guard = co_await _chain.lock();
    auto loading = _load();
    co_await std::move(loading);
    if (!_records.contains(id)) {
        co_return std::nullopt;
    }
    Record record = _records.value(id);
    auto reading = onWorker<std::optional<QByteArray>>(
        [path = _path(id, ".enc"), record]() -> std::optional<QByteArray> {
            try {
                std::optional<QByteArray> bytes = files::readRegular(path, files::Links::refuse, record.size);
                // Size and hash must both match the record; otherwise the caller gets nothing and
                // the entry is removed below.
                if (bytes && bytes->size() == record.size && sha256Hex(*bytes) == record.hash) {
                    return bytes;
                }
            } catch (const files::FileError &) {
            }
            return std::nullopt;
        });
    std::optional<QByteArray> bytes = co_await std::move(reading);
    if (bytes) {
        record.at = _tick();
        auto stamping = onWorker<bool>([path = _path(id, ".json"), record] {
            try {
                files::writeFile(path, sidecarText(record), false, kPrivateFile, files::Sync::none);
                return true;
            } catch (const files::FileError &) {
                return false;
            }
        });
        // The bytes are given out only once the new stamp is in the sidecar, which keeps disk and
        // memory agreed on the last use. A failed read, check or stamp all lead to the removal
        // below.
        if (co_await std::move(stamping)) {
            _records.insert(id, record);
            co_return bytes;
        }
    }
    auto removing = _remove(id);
    co_await std::move(removing);
    co_return std::nullopt;
}

// Gives a path and size instead of the bytes, after hashing the file in place. Unlike get(), it
// keeps an entry whose file could not be read.
QCoro::Task<std::optional<CipherCache::Source>> CipherCache::source(QString id) {
    if (!isMediaId(id)) {
        co_return std::nullopt;
    }
    const AsyncMutex::Guard guard = co_await _chain.lock();
    auto loading = _load();
    co_await std::move(loading);
    if (!_records.contains(id)) {
        co_return std::nullopt;
    }
    const Record record = _records.value(id);
    const QString path = _path(id, ".enc");
    auto checking = onWorker<Verdict>([path, record] {
        // The size check is cheap and spares hashing a file that cannot match.
        if (files::regularSize(path, files::Links::refuse) != record.size) {
            return Verdict::damaged;
        }
        try {
            const std::optional<files::Fingerprint> print = files::hashRegular(path, files::Links::refuse);
            return print && print->size == record.size && print->hash == record.hash ? Verdict::intact
                                                                                      : Verdict::damaged;
        } catch (const files::FileError &) {
            return Verdict::unreadable;
        }
    });
    const Verdict verdict = co_await std::move(checking);
    if (verdict == Verdict::intact) {
        // Only the memory learns of this use; serving does not write.
        _records[id].at = _tick();
        co_return Source{path, record.size};
    }
    if (verdict == Verdict::damaged) {
        auto removing = _remove(id);
        co_await std::move(removing);
    }
    co_return std::nullopt;
}

QCoro::Task<bool> CipherCache::remove(QString id) {
    if (!isMediaId(id)) {
        co_return false;
    }
    const AsyncMutex::Guard guard = co_await _chain.lock();
    auto loading = _load();
    co_await std::move(loading);
    // Asked before _remove(), which drops the record. The files are deleted in either case, even
    // when no record is held.
    const bool held = _records.contains(id);
    auto removing = _remove(id);
    co_await std::move(removing);
    co_return held;
}

QCoro::Task<QList<CipherCache::Item>> CipherCache::inventory() {
    const AsyncMutex::Guard guard = co_await _chain.lock();
    auto loading = _load();
    co_await std::move(loading);
    QList<Item> items;
    // Listed in index order, not by last use; callers that want that can sort by the record's
    // stamp.
    for (const QString &id : _order) {
        items.append(Item{id, _records.value(id)});
    }
    co_return items;
}

QCoro::Task<qint64> CipherCache::used() {
    const AsyncMutex::Guard guard = co_await _chain.lock();
    auto loading = _load();
    co_await std::move(loading);
    co_return _total();
}

QCoro::Task<void> CipherCache::clear() {
    const AsyncMutex::Guard guard = co_await _chain.lock();
    auto loading = _load();
    co_await std::move(loading);
    // A copy, because each _remove() takes its id out of _order.
    const QList<QString> ids = _order;
    for (const QString &id : ids) {
        auto removing = _remove(id);
        co_await std::move(removing);
    }
}

// Applies a limit lowered since the last put(); the first _load() also trims, and the second pass
// then finds nothing to do if the limit is unchanged.
QCoro::Task<void> CipherCache::trim() {
    const AsyncMutex::Guard guard = co_await _chain.lock();
    auto loading = _load();
    co_await std::move(loading);
    auto trimming = _trim();
    co_await std::move(trimming);
}

} // namespace tazu
