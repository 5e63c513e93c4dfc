#pragma once

#include "app/media/local_files.h"
#include "protocol/j.h"
#include "util/async_mutex.h"
#include "util/completer.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>

namespace tazu {

class Prefs;

// The key that names one account's stores on disk and in the settings:
// lower-case hex SHA-256 of the server URI (dot segments removed as RFC 3986
// says, fully encoded), "|" and the user id in decimal (0 when nobody is
// signed in).
[[nodiscard]] QString accountKey(const QString &server, qint64 userId);

// Which media files of one account exist as plain files on this computer:
// copies saved into the download folder, files the user sent from disk and
// files received directly. Records live in the settings as one JSON object;
// every operation reads them afresh and writes go one after another.
// An object must outlive its running saves (the media service keeps one per
// account for the life of the process).
class Downloads final {
public:
    using Producer = std::function<QCoro::Task<QByteArray>()>;

    Downloads(Prefs &prefs, const QString &server, qint64 userId);

    [[nodiscard]] const QString &key() const { return _key; }

    // Records a file that exists elsewhere; a missing or unreadable one is
    // the StateError "Сохранённый файл недоступен".
    QCoro::Task<void> remember(QString id, QString path);
    // Records the user's own sent file when it exists; nothing otherwise.
    QCoro::Task<void> rememberSource(QString id, QString path, QByteArray bytes);
    // The recorded file while it still has its recorded length and digest.
    QCoro::Task<std::optional<QString>> existing(QString id);
    QCoro::Task<std::optional<QByteArray>> read(QString id);
    [[nodiscard]] bool known(const QString &id) const;
    // The first of the user's source and the saved copy that still exists.
    QCoro::Task<std::optional<QString>> location(QString id);
    // The sum of the recorded sizes.
    [[nodiscard]] qint64 bytes() const;
    // Saves the media into the download folder once per id at a time; an
    // unchanged earlier copy is returned instead of a new one.
    QCoro::Task<QString> save(QString id, QString name, Producer producer);

private:
    using Change = std::function<std::optional<Json>(const Json &old)>;

    [[nodiscard]] Json _records() const;
    // Applies `change` to the newest record of the id (null when none);
    // nothing removes the id. Writes run one after another.
    QCoro::Task<void> _update(QString id, Change change);
    QCoro::Task<void> _runSave(QString id, QString name, Producer producer, Completer<QString> done);
    QCoro::Task<QString> _save(QString id, QString name, Producer producer);

    Prefs &_prefs;
    QString _key;
    QHash<QString, Completer<QString>> _saving;
    AsyncMutex _chain;
};

// --- The files behind saving ---

// Length and digest of the file, read as a stream; nothing when it is
// missing, not a regular file, or anything fails.
QCoro::Task<std::optional<files::Fingerprint>> fingerprint(QString path);
// The whole file; nothing when it is missing or not a regular file.
QCoro::Task<std::optional<QByteArray>> readDownload(QString path);
// Whether a regular file is there; false on any error.
QCoro::Task<bool> fileExists(QString path);
// The name with every control, format (bidi overrides, zero-width
// characters) and line or paragraph separator character replaced by "_":
// a peer's name shows and saves as what it reads as.
[[nodiscard]] QString plainFileName(const QString &name);
// A file name safe on every desktop system, of at most 200 bytes in UTF-8.
[[nodiscard]] QString safeDownloadName(const QString &name);
// The name itself for n = 0, else the base name with " (n)" before the
// extension: the candidates for a free name in a folder.
[[nodiscard]] QString numberedName(const QString &name, qint64 n);
// Renames a finished part file to its final name, never over a file that is
// there: false when the name is taken (nothing changed).
[[nodiscard]] bool renameIntoPlace(const QString &part, const QString &target);
// The chosen folder, else <Downloads>/Tazu (else <Documents>/Tazu).
QCoro::Task<QString> downloadFolder(std::optional<QString> chosen);
// Writes a new file into the download folder, never over an existing one
// and never half-written under its final name: the path written.
QCoro::Task<QString> saveDownload(QString name, QByteArray bytes, std::optional<QString> chosen);
// Creates the folder and asks the desktop to show it.
QCoro::Task<void> openDownloadFolder(std::optional<QString> chosen);

// For tests: runs with the target path before a part file is renamed into
// place (on the thread that renames).
void setBeforeDownloadRename(std::function<void(const QString &target)> hook);

} // namespace tazu
