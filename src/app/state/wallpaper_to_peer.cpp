#include "app/state/wallpaper_to_peer.h"

#include "app/data/chat_message.h"
#include "app/data/secure_store.h"
#include "app/look/appearance.h"
#include "app/look/theme_sharing.h"
#include "app/look/wallpaper.h"
#include "app/state/chats_model.h"
#include "util/error.h"

#include <QPointer>

namespace tazu {

namespace {

const QString kWallpaperMime = QStringLiteral("image/jpeg");
const QString kWallpaperNoLink = QStringLiteral("нет связи");

} // namespace

QCoro::Task<void> sendWallpaperToPeer(ChatsModel &chats, Appearance &appearance, std::function<void(QString)> say,
                                      qint64 chatId, Wallpaper wallpaper, std::optional<QByteArray> bytes) {
    const QString failed = QStringLiteral("Фон собеседнику не ушёл: %1");
    QPointer<Appearance> alive(&appearance);
    try {
        Json payload = sharedWallpaperJson(wallpaper);
        const QString mime = wallpaper.mime.value_or(kWallpaperMime);
        const ChatsModel::Message sent =
            co_await chats.sendWallpaper(chatId, std::move(payload), std::move(bytes), mime);
        if (!sent || sent->id == 0) {
            say(failed.arg(sent ? sent->error.value_or(kWallpaperNoLink) : kWallpaperNoLink));
        } else if (alive) {
            alive->markSharedWallpaper(chatId, sent->id);
        }
    } catch (const std::exception &error) {
        say(failed.arg(failureText(error)));
    }
}

} // namespace tazu
