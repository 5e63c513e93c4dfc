/*
 * Chooses which wallpaper a chat shows and keeps a WallpaperView filled with it. The choice is
 * made at construction and again in _follow, which runs when the appearance changes or the palette
 * does. Each time it is worked out anew from the sources, so no copy of the wallpaper is held
 * here.
 */
#include "app/ui/widgets/wallpaper/chat_wallpaper.h"

#include "app/look/appearance.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/widgets/wallpaper/wallpaper_view.h"
#include "app/ui/widgets/widget_sources.h"

#include <QEvent>

namespace tazu {

namespace {

// A chat's own wallpaper wins in both light and dark mode; `dark` matters only for the fallback.
Wallpaper wallpaperOf(Appearance &appearance, std::optional<qint64> chatId, bool dark) {
    if (chatId) {
        if (auto own = appearance.chatWallpaper(*chatId)) {
            return *own;
        }
    }
    return appearance.current(dark).wallpaper;
}

} // namespace

ChatWallpaper::ChatWallpaper(LookSources &sources, std::optional<qint64> chatId, QWidget *parent)
    : QWidget(parent), _sources(sources), _chatId(chatId),
      _view(new WallpaperView(sources.mpv(),
                              wallpaperOf(sources.appearance(), chatId, ThemeManager::isDark(this)), false, this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&_sources.appearance(), &Appearance::changed, this, &ChatWallpaper::_follow);
}

void ChatWallpaper::_follow() {
    _view->setWallpaper(wallpaperOf(_sources.appearance(), _chatId, ThemeManager::isDark(this)));
}

void ChatWallpaper::changeEvent(QEvent *event) {
    // The theme manager hands every window a new palette when the theme changes.
    if (event->type() == QEvent::PaletteChange) {
        _follow();
    }
    QWidget::changeEvent(event);
}

void ChatWallpaper::resizeEvent(QResizeEvent *) {
    // No layout manages the view, so its geometry is set by hand.
    _view->setGeometry(rect());
}

} // namespace tazu
