#include "app/look/wallpaper_store.h"

#include "app/look/media_store_files.h"
#include "crypto/bytes.h"
#include "util/detached.h"
#include "util/error.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <array>
#include <utility>

namespace tazu {

namespace {

constexpr qsizetype kNameBytes = 12;

struct MimeExtension final {
    const char *mime;
    const char *ext;
};

constexpr std::array kExtensions = {
    MimeExtension{"image/png", "png"},   MimeExtension{"image/gif", "gif"},
    MimeExtension{"image/webp", "webp"}, MimeExtension{"video/mp4", "mp4"},
    MimeExtension{"video/webm", "webm"}, MimeExtension{"video/quicktime", "mov"},
};

} // namespace

QString WallpaperStore::_ext(const QString &mime) {
    for (const MimeExtension &entry : kExtensions) {
        if (mime == QLatin1String(entry.mime)) {
            return QLatin1String(entry.ext);
        }
    }
    // The type travels beside the name; the extension tells no reader anything.
    return mime.startsWith(QLatin1String("video/")) ? QStringLiteral("mp4") : QStringLiteral("jpg");
}

QHash<QString, WallpaperStore::Entry> &WallpaperStore::_cache() {
    static QHash<QString, Entry> cache;
    return cache;
}

QCoro::Task<QString> WallpaperStore::save(QByteArray bytes, QString mime) {
    const QString name = hexOf(randomBytes(kNameBytes)) + QLatin1Char('.') + _ext(mime);
    const QString directory = media_store::directoryPath();
    // Exceptions do not cross QtConcurrent as they are: the worker hands back
    // the text. (The future is made outside the co_await: GCC 12 mishandles
    // temporaries with captures inside one.)
    auto writing = QtConcurrent::run([directory, name, bytes]() -> std::optional<QString> {
        try {
            media_store::putBytes(directory, name, bytes);
            return std::nullopt;
        } catch (const TazuError &e) {
            return e.message();
        }
    });
    const std::optional<QString> failure = co_await std::move(writing);
    if (failure) {
        throw TazuError(*failure);
    }
    Entry entry;
    entry.complete(std::optional<QByteArray>(bytes));
    _cache().insert(name, entry);
    co_return name;
}

QCoro::Task<std::optional<QByteArray>> WallpaperStore::load(QString name) {
    if (!media_store::isValidName(name)) {
        co_return std::nullopt;
    }
    QHash<QString, Entry> &cache = _cache();
    auto found = cache.constFind(name);
    if (found == cache.cend()) {
        found = cache.insert(name, Entry());
        startDetached(_read(name, *found), QStringLiteral("файл оформления"));
    }
    // A copy shares the entry's state and outlives a removal from the cache.
    const Entry entry = *found;
    co_return co_await entry;
}

QCoro::Task<void> WallpaperStore::_read(QString name, Entry entry) {
    std::optional<QByteArray> bytes;
    try {
        const QString directory = media_store::directoryPath();
        auto reading = QtConcurrent::run([directory, name] { return media_store::getBytes(directory, name); });
        bytes = co_await std::move(reading);
    } catch (const std::exception &) {
        // No folder for the store: the file is as good as missing.
    }
    entry.complete(std::move(bytes));
}

QCoro::Task<void> WallpaperStore::remove(QString name) {
    if (!media_store::isValidName(name)) {
        co_return;
    }
    _cache().remove(name);
    try {
        const QString directory = media_store::directoryPath();
        auto removing = QtConcurrent::run([directory, name] { media_store::removeBytes(directory, name); });
        co_await std::move(removing);
    } catch (const std::exception &) {
        // Nothing to delete where there is no folder.
    }
}

} // namespace tazu
