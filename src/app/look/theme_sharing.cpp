/*
 * Carries wallpapers and themes through chat messages. The store's file keys are removed both when
 * sending and before a received object is parsed, so a received picture gets its file name only
 * from WallpaperStore::save on this device. The two receiving coroutines suspend while a picture
 * downloads; they take the message by value and watch their objects through QPointer, and must
 * check those before touching Appearance again.
 */
#include "app/look/theme_sharing.h"

#include "app/data/chat_message.h"
#include "app/data/media_ref.h"
#include "app/data/message_content.h"
#include "app/data/secure_store.h"
#include "app/look/appearance.h"
#include "app/look/theme_spec.h"
#include "app/look/wallpaper_store.h"
#include "app/media/media_service.h"
#include "util/error.h"

#include <QPointer>

namespace tazu {

namespace {

// What a 10 MiB picture encrypts to: a larger ciphertext is never fetched,
// since the plaintext size is only the sender's word.
constexpr qint64 kMaxSharedCipher = 10'488'329;

// A wallpaper object without the keys that name a file of some device's store.
Json withoutFile(Json wallpaper) {
    wallpaper.erase("file");
    wallpaper.erase("mime");
    return wallpaper;
}

Json withFile(Json wallpaper, const QString &file, const QString &mime) {
    wallpaper["file"] = jsonKey(file);
    wallpaper["mime"] = jsonKey(mime);
    return wallpaper;
}

// The stored picture of a received message, with its MIME type.
struct StoredPicture {
    QString file;
    QString mime;
};

QCoro::Task<StoredPicture> storePicture(MediaService &service, MediaRef media) {
    QByteArray bytes = co_await service.fetch(media);
    // The declared size was checked earlier, but only the fetched bytes tell the real one;
    // 10'485'760 bytes still pass, one more throws before anything is stored.
    if (bytes.size() > kMaxSharedPicture) {
        throw FormatError(QStringLiteral("картинка больше 10 МБ"));
    }
    const QString file = co_await WallpaperStore::save(std::move(bytes), media.mime);
    co_return StoredPicture{file, media.mime};
}

} // namespace

Json sharedWallpaperJson(const Wallpaper &wallpaper) {
    return withoutFile(wallpaper.toJson());
}

Json sharedThemeJson(const ThemeSpec &theme) {
    Json out = theme.toJson();
    out.erase("id");
    out["wallpaper"] = sharedWallpaperJson(theme.wallpaper);
    return out;
}

std::optional<ThemeSpec> themeFromMessage(const std::optional<MessageContent> &content) {
    if (!content) {
        return std::nullopt;
    }
    const Json &extra = content->extra();
    const auto it = extra.find("theme");
    if (it == extra.end() || !it->is_object()) {
        return std::nullopt;
    }
    Json copy = *it;
    // Overwrites whatever id the sender put in, so an offered theme carries a known one.
    copy["id"] = "shared";
    // A sender's file name could point into this device's store.
    if (const auto wallpaper = copy.find("wallpaper"); wallpaper != copy.end() && wallpaper->is_object()) {
        *wallpaper = withoutFile(*wallpaper);
    }
    // A payload that ThemeSpec rejects counts as no theme, so callers see one kind of failure.
    try {
        return ThemeSpec::fromJson(J::of(std::move(copy)));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// A reference without a ciphertext size is refused, because nothing else here would bound the
// download.
bool takesSharedPicture(const MediaRef &media) {
    return media.mime.startsWith(QLatin1String("image/")) && media.size <= kMaxSharedPicture && media.cipherSize &&
           *media.cipherSize <= kMaxSharedCipher;
}

QCoro::Task<void> applySharedWallpaper(Appearance &appearance, MediaService &service, ChatMessage message) {
    if (!message.content) {
        co_return;
    }
    const Json &extra = message.content->extra();
    const auto wp = extra.find("wp");
    // Ids have to rise: after message 40 was applied, 40 and 39 stop here and 41 goes on.
    if (wp == extra.end() || !wp->is_object() || message.id <= appearance.sharedWallpaperId(message.chatId)) {
        co_return;
    }
    const Json copy = withoutFile(*wp);
    const std::optional<MediaRef> media = message.media();
    // A picture that is not taken drops the whole wallpaper here, while installSharedTheme goes on
    // without the picture.
    if (media && !takesSharedPicture(*media)) {
        co_return;
    }
    QPointer<Appearance> alive(&appearance);
    QPointer<MediaService> owner(&service);
    std::optional<QString> stored;
    try {
        // Read before fetching, so that a malformed payload downloads nothing.
        Wallpaper wallpaper = Wallpaper::fromJson(J::of(copy));
        if (media) {
            const StoredPicture picture = co_await storePicture(service, *media);
            stored = picture.file;
            wallpaper = Wallpaper::fromJson(J::of(withFile(copy, picture.file, picture.mime)));
        }
        if (!alive || !owner) {
            co_return;
        }
        if (alive->sharedWallpaperId(message.chatId) >= message.id) {
            // A newer wallpaper was applied while this one downloaded.
            if (stored) {
                co_await alive->releaseFile(*stored);
            }
            co_return;
        }
        co_await alive->setSharedWallpaper(message.chatId, wallpaper, message.id);
        co_return;
    } catch (const std::exception &error) {
        // A co_await is not allowed inside a catch handler, so the handler only prints and control
        // falls out to the release below.
        printStoreFailure(QStringLiteral("фон собеседника не поставился"), error);
    }
    // The file is kept only while something uses it.
    if (stored && alive) {
        co_await alive->releaseFile(*stored);
    }
}

QCoro::Task<ThemeSpec> installSharedTheme(Appearance &appearance, MediaService &service, ChatMessage message) {
    std::optional<ThemeSpec> theme = themeFromMessage(message.content);
    if (!theme) {
        throw FormatError(QStringLiteral("Тема не открылась"));
    }
    QPointer<Appearance> alive(&appearance);
    QPointer<MediaService> owner(&service);
    const std::optional<MediaRef> media = message.media();
    if (media && takesSharedPicture(*media)) {
        const StoredPicture picture = co_await storePicture(service, *media);
        // The parsed wallpaper is written back to JSON so that the new file name goes through the
        // same parsing as the rest.
        theme->wallpaper = Wallpaper::fromJson(J::of(withFile(theme->wallpaper.toJson(), picture.file, picture.mime)));
    }
    // Either object may have been destroyed during the download; the throw tells the caller that
    // no theme was saved.
    if (!alive || !owner) {
        throw StateError(QStringLiteral("оформление закрыто"));
    }
    // Without a new id, each installed theme would be saved under the same placeholder "shared".
    theme->id = Appearance::newId();
    co_await alive->saveTheme(*theme);
    co_return *theme;
}

} // namespace tazu
