#pragma once

#include "util/completer.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QString>

#include <optional>

namespace tazu {

// The user's media store on this device: wallpaper pictures and videos,
// pictures of received themes and custom sounds, each under an opaque random
// name. Bytes stay in memory once saved or loaded, so each file is read from
// disk at most once per process.
class WallpaperStore final {
public:
    WallpaperStore() = delete;

    // Writes the bytes under a fresh name (its extension from the MIME type)
    // and gives the name; a file-system failure is a TazuError.
    [[nodiscard]] static QCoro::Task<QString> save(QByteArray bytes, QString mime);
    // The bytes of a stored file; none for a name of another form (without
    // touching the disk), a missing or an unreadable file. Callers of one
    // name share one read, and its outcome stays until the name is removed.
    [[nodiscard]] static QCoro::Task<std::optional<QByteArray>> load(QString name);
    // Forgets the name and deletes its file; never fails.
    [[nodiscard]] static QCoro::Task<void> remove(QString name);

private:
    using Entry = Completer<std::optional<QByteArray>>;

    [[nodiscard]] static QString _ext(const QString &mime);
    [[nodiscard]] static QHash<QString, Entry> &_cache();
    static QCoro::Task<void> _read(QString name, Entry entry);
};

} // namespace tazu
