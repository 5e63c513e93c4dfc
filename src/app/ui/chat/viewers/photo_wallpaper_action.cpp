/*
 * Turns a viewed picture into a stored wallpaper and opens the chat's wallpaper page with it. The
 * factory checks the conditions and captures what a run needs; each run then prepares the picture,
 * saves it, closes the viewer and navigates. Widgets may vanish at any await, so they are held
 * through guarded pointers and checked again before use.
 */
#include "app/ui/chat/viewers/photo_wallpaper_action.h"

#include "app/look/wallpaper_presets.h"
#include "app/look/wallpaper_store.h"
#include "app/media/image_tools.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/nav/navigation.h"
#include "util/error.h"

#include <QPointer>
#include <QWidget>

namespace tazu {

namespace {

const QString kWallpaperFailed = QStringLiteral("Фон не получился: ");
const QString kGifMime = QStringLiteral("image/gif");

struct WallpaperPicture {
    QPointer<Navigation> pages;
    // Where a failure shows once the viewer is gone.
    QPointer<QWidget> window;
    QByteArray bytes;
    qint64 chatId;
    QString mime;
};

QCoro::Task<void> makeWallpaper(WallpaperPicture picture, QWidget &viewer, std::function<void()> closeViewer) {
    QPointer<QWidget> place(&viewer);
    // Read before the first await, while the viewer reference is certain to be valid.
    const bool dark = ThemeManager::of(&viewer).brightness == Brightness::dark;
    try {
        QByteArray bytes = std::move(picture.bytes);
        QString mime = picture.mime;
        // A GIF skips the preparation and is stored with the bytes and type it came with.
        if (mime != kGifMime) {
            const PreparedPhoto prepared = co_await ImageTools::preparePhoto(std::move(bytes), mime);
            bytes = prepared.bytes;
            mime = prepared.mime;
        }
        if (!picture.pages) {
            co_return;
        }
        const QString name = co_await WallpaperStore::save(std::move(bytes), mime);
        // The window's navigation went away during the save, so the stored picture is removed
        // again instead of being left with no page to use it.
        if (!picture.pages) {
            co_await WallpaperStore::remove(name);
            co_return;
        }
        if (closeViewer) {
            closeViewer();
        }
        const Wallpaper start = WallpaperPresets::picked({Wallpaper::kEmptyFill}, name, mime, dark);
        picture.pages->open(ChatWallpaperPage{picture.chatId, start});
    } catch (const std::exception &error) {
        const auto *known = dynamic_cast<const TazuError *>(&error);
        const QString text = kWallpaperFailed + (known ? known->message() : QString::fromUtf8(error.what()));
        // Prefers the viewer; if it is already closed, the message goes to the window, and if both
        // are gone it is dropped.
        QWidget *over = place ? place.data() : picture.window.data();
        if (over) {
            SnackBarHost::of(*over).show(text);
        }
    }
}

} // namespace

std::optional<PhotoWallpaperAction> photoWallpaperAction(QWidget &context, QByteArray bytes, qint64 chatId,
                                                         QString mime) {
    Navigation *pages = Navigation::of(context);
    if (!pages || chatId <= 0 || !mime.startsWith(QStringLiteral("image/"))) {
        return std::nullopt;
    }
    WallpaperPicture picture{pages, context.window(), std::move(bytes), chatId, std::move(mime)};
    // Each run gets its own copy of the captured picture. The run moves the bytes out of that
    // copy, so the action can be started again after a failure.
    return [picture](QWidget &viewer, std::function<void()> closeViewer) {
        return makeWallpaper(picture, viewer, std::move(closeViewer));
    };
}

} // namespace tazu
