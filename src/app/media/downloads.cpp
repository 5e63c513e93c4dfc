/*
 * Tracks which media of an account lie on this computer as plain files, and writes new ones.
 * Records are one JSON object in the settings under the account key: readers parse it afresh, and
 * changes pass through _update, which holds the chain lock while it reads, changes and writes
 * back. A save first looks for an intact recorded copy, and only without one calls the producer,
 * writes under a free name, compares the file with the bytes and records it. File reading, hashing
 * and writing run on a worker, while the records are handled in the coroutines themselves.
 */
#include "app/media/downloads.h"

#include "app/media/sha256_hex.h"
#include "app/prefs.h"
#include "util/detached.h"
#include "util/on_worker.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <cerrno>

namespace tazu {

namespace {

const QString kUnavailable = QStringLiteral("Сохранённый файл недоступен");
const QString kBadCopy = QStringLiteral("Записанная копия повреждена — попробуйте другую папку");
const QString kCannotOpen = QStringLiteral("Не удалось открыть папку");
const QString kNoFolder = QStringLiteral("Нет папки для загрузок");
const QString kFallbackName = QStringLiteral("файл");
const QString kPartSuffix = QStringLiteral(".tazupart");
const QString kTazuFolder = QStringLiteral("Tazu");

// Names are cut by their UTF-8 bytes: with " (n)" and ".tazupart" after
// them they stay under the 255 bytes a file system takes for a name.
constexpr qsizetype kMostNameBytes = 200;
// Taken out of the 200 bytes, so a base name that has to be cut still keeps at least 160.
constexpr qsizetype kMostExtensionBytes = 40;
// No media file is larger (200 MiB of plaintext); a bigger saved file is not
// read into memory.
constexpr qint64 kMaxRead = 220'200'960;
// A new user file: the umask decides as for any other program.
constexpr int kUserFileMode = 0666;

// Returned by reference so that the setter can assign to it; while no hook is set the function is
// empty and tests false.
std::function<void(const QString &)> &beforeRename() {
    static std::function<void(const QString &)> hook;
    return hook;
}

qint64 now() {
    return QDateTime::currentMSecsSinceEpoch();
}

std::string utf8(const QString &text) {
    return text.toStdString();
}

// The record comes from stored text, so its shape is not taken for granted: a missing key, a null
// or a value of another type reads as absent instead of throwing.
std::optional<QString> stringAt(const Json &record, const char *key) {
    if (!record.is_object()) {
        return std::nullopt;
    }
    const auto found = record.find(key);
    if (found == record.end() || !found->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(found->get<std::string>());
}

std::optional<qint64> integerAt(const Json &record, const char *key) {
    if (!record.is_object()) {
        return std::nullopt;
    }
    const auto found = record.find(key);
    if (found == record.end() || !found->is_number_integer()) {
        return std::nullopt;
    }
    return found->get<qint64>();
}

Json recordOf(const std::optional<QString> &source, const QString &path, qint64 size, const QString &hash) {
    Json record = Json::object();
    // An absent source is stored as null, which stringAt reads back as absent. That difference
    // decides in existing() whether a stale record may be dropped.
    record["source"] = source ? Json(utf8(*source)) : Json(nullptr);
    record["path"] = utf8(path);
    record["size"] = size;
    record["hash"] = utf8(hash);
    record["accessed"] = now();
    return record;
}

// The longest start of the text of at most `bytes` in UTF-8, never cut
// inside a code point.
QString leftUtf8(const QString &text, qsizetype bytes) {
    qsizetype used = 0;
    qsizetype at = 0;
    while (at < text.size()) {
        // A surrogate pair is measured and kept as one character of four bytes. With a limit of 4,
        // "aй€" counts 1, then 3, and the next three bytes would make 6, so the result is "aй".
        const bool pair = text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate();
        const char32_t point = pair ? QChar::surrogateToUcs4(text.at(at), text.at(at + 1)) : text.at(at).unicode();
        const qsizetype size = point < 0x80 ? 1 : point < 0x800 ? 2 : point < 0x10000 ? 3 : 4;
        if (used + size > bytes) {
            break;
        }
        used += size;
        at += pair ? 2 : 1;
    }
    return text.left(at);
}

// Characters that change how the rest reads without showing themselves:
// controls (U+007F among them), bidi overrides and zero-width characters,
// line and paragraph separators.
bool isHidden(char32_t point) {
    switch (QChar::category(point)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

// The extension: the last full stop and what follows, unless that full stop
// comes first.
qsizetype extensionStart(const QString &name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // For "a.tar.gz" the extension is ".gz". ".profile" (index 0) and a name without a full stop
    // (index -1) have none, and the size is returned, so that left() gives the whole name and
    // mid() an empty string.
    return dot > 0 ? dot : name.size();
}

bool isForbidden(QChar c) {
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    return forbidden.contains(c);
}

// Blocking: tries the candidate names in turn until one is written.
QString writeNewFile(const QString &folder, const QString &name, const QByteArray &bytes) {
    files::makeFolder(folder, false);
    for (qint64 n = 0;; ++n) {
        const QString target = folder + QLatin1Char('/') + numberedName(name, n);
        const QString part = target + kPartSuffix;
        // Spares writing all the bytes for a name that is plainly taken. It does not reserve the
        // name: the rename below has the final say.
        if (files::occupied(target)) {
            continue;
        }
        try {
            files::writeFile(part, bytes, true, kUserFileMode, files::Sync::toDisk);
        } catch (const files::FileError &error) {
            // Another save, or a direct transfer under the same suffix, holds this name.
            if (error.code() == EEXIST) {
                // The part file belongs to the other writer here, so it must not be removed; the
                // next number is tried.
                continue;
            }
            // Any other failure may leave a part file of our own. An error while removing it is
            // swallowed, so the caller gets the write error that caused it all.
            try {
                files::removeFile(part);
            } catch (const files::FileError &) {
            }
            throw;
        }
        bool renamed = false;
        try {
            renamed = renameIntoPlace(part, target);
        } catch (...) {
            files::removeFile(part);
            throw;
        }
        // The target appeared after the check above. Our part file goes, and the bytes are written
        // again under the next number.
        if (!renamed) {
            files::removeFile(part);
            continue;
        }
        return target;
    }
}

// RFC 3986 section 5.2.4. Qt 6.4's NormalizePathSegments gives "/a//c" for
// "/a/./b/../c", and a key must not change when Qt mends that.
QString removeDotSegments(QString input) {
    QString output;
    // Without a slash in the output lastIndexOf gives -1, and the bound of 0 empties it, so
    // surplus ".." segments cannot climb above the root.
    const auto dropLastSegment = [&output] { output.truncate(std::max<qsizetype>(0, output.lastIndexOf(u'/'))); };
    while (!input.isEmpty()) {
        if (input.startsWith(QLatin1String("../"))) {
            input.remove(0, 3);
        } else if (input.startsWith(QLatin1String("./"))) {
            input.remove(0, 2);
        } else if (input.startsWith(QLatin1String("/./"))) {
            // Two of the three characters go, because the second slash opens the next segment.
            // "/a/./b/../c" moves "/a" out, shrinks to "/b/../c", moves "/b" out, then "/../"
            // leaves "/c" and drops "/b" again, giving "/a/c".
            input.remove(0, 2);
        } else if (input == QLatin1String("/.")) {
            input = QStringLiteral("/");
        } else if (input.startsWith(QLatin1String("/../"))) {
            input.remove(0, 3);
            dropLastSegment();
        } else if (input == QLatin1String("/..")) {
            input = QStringLiteral("/");
            dropLastSegment();
        } else if (input == QLatin1String(".") || input == QLatin1String("..")) {
            input.clear();
        } else {
            // The search skips a leading slash, so each pass moves at least one character and the
            // loop ends even for "//".
            const qsizetype next = input.indexOf(u'/', input.startsWith(u'/') ? 1 : 0);
            const qsizetype length = next < 0 ? input.size() : next;
            output += input.left(length);
            input.remove(0, length);
        }
    }
    return output;
}

} // namespace

QString numberedName(const QString &name, qint64 n) {
    if (n == 0) {
        return name;
    }
    const qsizetype dot = extensionStart(name);
    return QStringLiteral("%1 (%2)%3").arg(name.left(dot)).arg(n).arg(name.mid(dot));
}

bool renameIntoPlace(const QString &part, const QString &target) {
    if (beforeRename()) {
        beforeRename()(target);
    }
    // Never over a file that appeared meanwhile.
    return files::renameNoReplace(part, target);
}

QString accountKey(const QString &server, qint64 userId) {
    QUrl url(server);
    // The path is taken and put back in its encoded form. The spelling of the resulting URI
    // matters: any difference, even a trailing slash, gives another key, under which the earlier
    // records are not found.
    url.setPath(removeDotSegments(url.path(QUrl::FullyEncoded)), QUrl::TolerantMode);
    const QString uri = url.toString(QUrl::FullyEncoded);
    return sha256Hex((uri + QLatin1Char('|') + QString::number(userId)).toUtf8());
}

// --- Downloads ---

Downloads::Downloads(Prefs &prefs, const QString &server, qint64 userId)
    : _prefs(prefs), _key(accountKey(server, userId)) {}

Json Downloads::_records() const {
    const std::optional<QString> text = _prefs.downloadRecords(_key);
    if (!text) {
        return Json::object();
    }
    // Parsing without exceptions yields a discarded value for malformed text. That is no object
    // either, so it counts as having no records.
    Json records = Json::parse(text->toStdString(), nullptr, false);
    return records.is_object() ? records : Json::object();
}

QCoro::Task<void> Downloads::_update(QString id, Change change) {
    const AsyncMutex::Guard guard = co_await _chain.lock();
    // Read inside the chain: a write never loses another id's record.
    Json records = _records();
    const std::string name = utf8(id);
    const auto found = records.find(name);
    const Json old = found == records.end() ? Json(nullptr) : *found;
    // The change runs while the lock is held and sees null when the id has no record. Returning
    // nothing or null erases the record, so a change that hands back an absent old value leaves it
    // absent.
    const std::optional<Json> next = change(old);
    if (!next || next->is_null()) {
        records.erase(name);
    } else {
        records[name] = *next;
    }
    _prefs.setDownloadRecords(_key, QString::fromUtf8(jsonText(records)));
}

QCoro::Task<void> Downloads::remember(QString id, QString path) {
    // Hashing comes before _update, so a large file does not hold up changes to other records
    // while it is read.
    auto printing = fingerprint(path);
    const std::optional<files::Fingerprint> print = co_await std::move(printing);
    if (!print) {
        throw StateError(kUnavailable);
    }
    Change change = [path, print = *print](const Json &old) -> std::optional<Json> {
        // The source is carried over from the newest record: saving a copy of a file the user sent
        // does not forget where the original lies.
        return recordOf(stringAt(old, "source"), path, print.size, print.hash);
    };
    auto updating = _update(id, std::move(change));
    co_await std::move(updating);
}

QCoro::Task<void> Downloads::rememberSource(QString id, QString path, QByteArray bytes) {
    auto looking = fileExists(path);
    if (!co_await std::move(looking)) {
        co_return;
    }
    auto hashing = onWorker<QString>([bytes] { return sha256Hex(bytes); });
    const QString hash = co_await std::move(hashing);
    // The old record is replaced whole, and source and path both name the sent file. The digest is
    // that of the bytes passed in, not of the file, so existing() accepts the file only while it
    // still holds exactly those bytes.
    Change change = [path, size = bytes.size(), hash](const Json &) -> std::optional<Json> {
        return recordOf(path, path, size, hash);
    };
    auto updating = _update(id, std::move(change));
    co_await std::move(updating);
}

QCoro::Task<std::optional<QString>> Downloads::existing(QString id) {
    const Json records = _records();
    const auto found = records.find(utf8(id));
    if (found == records.end()) {
        co_return std::nullopt;
    }
    const Json record = *found;
    const std::optional<QString> path = stringAt(record, "path");
    if (!path) {
        co_return std::nullopt;
    }
    auto printing = fingerprint(*path);
    const std::optional<files::Fingerprint> print = co_await std::move(printing);
    // A size or hash missing from the record is an empty optional, which never equals a real
    // value, so an incomplete record counts as not intact.
    const bool intact =
        print && integerAt(record, "size") == print->size && stringAt(record, "hash") == print->hash;
    if (intact) {
        Change touch = [record](const Json &old) -> std::optional<Json> {
            // Hashing took time, and the record may have been replaced meanwhile. The stamp is
            // renewed only on the very record that was checked; a newer one, even one differing
            // only in its stamp, stays as it is.
            if (old != record) {
                return old;
            }
            Json touched = record;
            touched["accessed"] = now();
            return touched;
        };
        auto updating = _update(id, std::move(touch));
        co_await std::move(updating);
        co_return path;
    }
    // A record with a source stays even when the file no longer matches, so location() can still
    // lead the user to it.
    if (!stringAt(record, "source")) {
        // A stale copy saved here: forgotten unless it was changed meanwhile.
        Change drop = [record](const Json &old) -> std::optional<Json> {
            return old == record ? std::nullopt : std::optional<Json>(old);
        };
        auto updating = _update(id, std::move(drop));
        co_await std::move(updating);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QByteArray>> Downloads::read(QString id) {
    auto finding = existing(id);
    const std::optional<QString> path = co_await std::move(finding);
    if (!path) {
        co_return std::nullopt;
    }
    auto reading = readDownload(*path);
    co_return co_await std::move(reading);
}

bool Downloads::known(const QString &id) const {
    return _records().contains(utf8(id));
}

QCoro::Task<std::optional<QString>> Downloads::location(QString id) {
    const Json records = _records();
    const auto found = records.find(utf8(id));
    if (found == records.end()) {
        co_return std::nullopt;
    }
    const Json record = *found;
    // Only existence counts here, not the digest: a file edited since it was recorded is still
    // found, although existing() would refuse it. The user's original is preferred to the saved
    // copy.
    for (const char *key : {"source", "path"}) {
        const std::optional<QString> path = stringAt(record, key);
        if (!path) {
            continue;
        }
        auto looking = fileExists(*path);
        if (co_await std::move(looking)) {
            co_return path;
        }
    }
    co_return std::nullopt;
}

qint64 Downloads::bytes() const {
    qint64 total = 0;
    // Adds up what the records say without looking at the disk, so files deleted since still
    // count. A record without an integer size adds 0.
    for (const Json &record : _records()) {
        total += integerAt(record, "size").value_or(0);
    }
    return total;
}

QCoro::Task<QString> Downloads::save(QString id, QString name, Producer producer) {
    // The completer is taken before the save starts: a save that finishes at
    // once removes its entry, and an iterator into the map would dangle.
    Completer<QString> done;
    // A second call for an id whose save is running waits for the same result, and its own name
    // and producer go unused. There is no suspension between this lookup and the insert below.
    if (const auto running = _saving.constFind(id); running != _saving.cend()) {
        done = *running;
    } else {
        _saving.insert(id, done);
        startDetached(_runSave(id, std::move(name), std::move(producer), done), QStringLiteral("сохранение"));
    }
    co_return co_await done;
}

QCoro::Task<void> Downloads::_runSave(QString id, QString name, Producer producer, Completer<QString> done) {
    try {
        auto saving = _save(id, std::move(name), std::move(producer));
        done.complete(co_await std::move(saving));
    } catch (...) {
        // Nobody awaits this task, so the completer has to carry any failure to the callers
        // waiting in save(). The entry is removed after success and failure alike, which lets a
        // later call try again.
        done.fail(std::current_exception());
    }
    _saving.remove(id);
}

QCoro::Task<QString> Downloads::_save(QString id, QString name, Producer producer) {
    auto finding = existing(id);
    if (std::optional<QString> saved = co_await std::move(finding)) {
        co_return *saved;
    }
    auto producing = producer();
    const QByteArray bytes = co_await std::move(producing);
    auto writing = saveDownload(name, bytes, _prefs.downloadFolder());
    const QString path = co_await std::move(writing);
    auto printing = fingerprint(path);
    const std::optional<files::Fingerprint> print = co_await std::move(printing);
    auto hashing = onWorker<QString>([bytes] { return sha256Hex(bytes); });
    const QString hash = co_await std::move(hashing);
    // The file is read back and compared with the bytes in memory before it is recorded, so a copy
    // that was damaged in writing never gets a record.
    if (!print || print->size != bytes.size() || print->hash != hash) {
        throw StateError(kBadCopy);
    }
    auto remembering = remember(id, path);
    co_await std::move(remembering);
    co_return path;
}

// --- Files ---

QCoro::Task<std::optional<files::Fingerprint>> fingerprint(QString path) {
    auto hashing = onWorker<std::optional<files::Fingerprint>>([path]() -> std::optional<files::Fingerprint> {
        try {
            return files::hashRegular(path, files::Links::follow);
        } catch (const files::FileError &) {
            // A file error becomes an empty result, so callers treat an unreadable file like a
            // missing one. Other exceptions still pass through.
            return std::nullopt;
        }
    });
    co_return co_await std::move(hashing);
}

QCoro::Task<std::optional<QByteArray>> readDownload(QString path) {
    auto reading = onWorker<std::optional<QByteArray>>([path]() -> std::optional<QByteArray> {
        try {
            return files::readRegular(path, files::Links::follow, kMaxRead);
        } catch (const files::FileError &) {
            return std::nullopt;
        }
    });
    co_return co_await std::move(reading);
}

QCoro::Task<bool> fileExists(QString path) {
    auto looking = onWorker<bool>([path] { return files::regularSize(path, files::Links::follow).has_value(); });
    co_return co_await std::move(looking);
}

QString plainFileName(const QString &name) {
    QString plain;
    plain.reserve(name.size());
    for (qsizetype at = 0; at < name.size(); ++at) {
        // Pairs are joined first because the category belongs to the whole code point: a hidden
        // character above U+FFFF is recognised and becomes one "_", not two.
        const bool pair = name.at(at).isHighSurrogate() && at + 1 < name.size() && name.at(at + 1).isLowSurrogate();
        const char32_t point = pair ? QChar::surrogateToUcs4(name.at(at), name.at(at + 1)) : name.at(at).unicode();
        if (isHidden(point)) {
            plain += QLatin1Char('_');
        } else {
            plain += name.mid(at, pair ? 2 : 1);
        }
        at += pair ? 1 : 0;
    }
    return plain;
}

QString safeDownloadName(const QString &name) {
    QString safe = plainFileName(name);
    for (QChar &c : safe) {
        if (isForbidden(c)) {
            c = QLatin1Char('_');
        }
    }
    // Trimming follows the replacements, and dots follow the trimming. " ..a:b?.txt. " becomes "
    // ..a_b_.txt. ", then "..a_b_.txt.", and finally "a_b_.txt". A name with nothing left gets the
    // fallback.
    safe = safe.trimmed();
    qsizetype begin = 0;
    while (begin < safe.size() && safe.at(begin) == QLatin1Char('.')) {
        ++begin;
    }
    qsizetype end = safe.size();
    while (end > begin && (safe.at(end - 1) == QLatin1Char('.') || safe.at(end - 1) == QLatin1Char(' '))) {
        --end;
    }
    safe = safe.mid(begin, end - begin);
    if (safe.isEmpty()) {
        return kFallbackName;
    }
    // Windows reserves these device names in any case and also with an extension. The pattern is
    // anchored, so "con.txt" becomes "_con.txt" while "console.txt" stays.
    static const QRegularExpression reserved(
        QRegularExpression::anchoredPattern(QStringLiteral("(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])(\\..*)?")),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    if (reserved.match(safe).hasMatch()) {
        safe.prepend(QLatin1Char('_'));
    }
    // The base name gives way before the extension. For 300 letters "a" and ".jpeg" the extension
    // takes 5 bytes and the base is cut to 195, which makes 200.
    if (safe.toUtf8().size() > kMostNameBytes) {
        const qsizetype dot = extensionStart(safe);
        const QString extension = leftUtf8(safe.mid(dot), kMostExtensionBytes);
        safe = leftUtf8(safe.left(dot), kMostNameBytes - extension.toUtf8().size()) + extension;
    }
    return safe;
}

QCoro::Task<QString> downloadFolder(std::optional<QString> chosen) {
    // An empty choice counts as none. The folder is only named here; whoever writes into it or
    // opens it creates it first.
    if (chosen && !chosen->isEmpty()) {
        co_return *chosen;
    }
    QString base = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (base.isEmpty()) {
        base = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    }
    if (base.isEmpty()) {
        throw StateError(kNoFolder);
    }
    co_return base + QLatin1Char('/') + kTazuFolder;
}

QCoro::Task<QString> saveDownload(QString name, QByteArray bytes, std::optional<QString> chosen) {
    auto finding = downloadFolder(std::move(chosen));
    const QString folder = co_await std::move(finding);
    auto writing = onWorker<QString>(
        [folder, safe = safeDownloadName(name), bytes] { return writeNewFile(folder, safe, bytes); });
    co_return co_await std::move(writing);
}

QCoro::Task<void> openDownloadFolder(std::optional<QString> chosen) {
    auto finding = downloadFolder(std::move(chosen));
    const QString folder = co_await std::move(finding);
    // The folder may not exist before the first save, so it is made before the desktop is asked to
    // open it. The returned value merely satisfies onWorker<bool>.
    auto making = onWorker<bool>([folder] {
        files::makeFolder(folder, false);
        return true;
    });
    co_await std::move(making);
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) {
        throw StateError(kCannotOpen);
    }
}

void setBeforeDownloadRename(std::function<void(const QString &target)> hook) {
    // An empty function switches the hook off. Set it while no save is running, since
    // renameIntoPlace reads it without a lock.
    beforeRename() = std::move(hook);
}

} // namespace tazu
