/*
 * Works out which theme an editor starts from and how a draft changes between day and night. The
 * functions keep no state: they take values and return new ones, and the caller decides what to
 * store.
 */
#include "app/ui/appearance/view/theme_draft.h"

#include "app/look/appearance.h"
#include "app/look/wallpaper_presets.h"

namespace tazu::ThemeDraft {

Start start(const Appearance &appearance, const std::optional<QString> &themeId, const std::optional<QString> &baseId) {
    if (const std::optional<ThemeSpec> existing = themeId ? appearance.byId(*themeId) : std::nullopt;
        existing && !existing->builtIn) {
        return {*existing, false};
    }
    const ThemeSpec base = (baseId ? appearance.byId(*baseId) : std::nullopt).value_or(appearance.day());
    // A fresh id keeps a later save from replacing the base theme. The built-in mark is cleared
    // below because the base may carry it.
    ThemeSpec draft =
        base.copyWith({.id = Appearance::newId(),
                       .name = base.name + (base.builtIn ? QStringLiteral(" — моя") : QStringLiteral(" (копия)"))});
    draft.builtIn = false;
    return {std::move(draft), true};
}

QString nameOf(const QString &typed) {
    const QString name = typed.trimmed();
    return name.isEmpty() ? QStringLiteral("Моя тема") : name;
}

ThemeSpec withDark(const ThemeSpec &draft, bool dark) {
    if (draft.dark == dark) {
        return draft;
    }
    Wallpaper wallpaper = draft.wallpaper;
    if (!wallpaper.file) {
        const qsizetype at = WallpaperPresets::forLook(draft.dark).indexOf(wallpaper.colors);
        const QList<QList<QRgb>> &next = WallpaperPresets::forLook(dark);
        const bool animated = wallpaper.animated;
        // A gradient that is no preset gives at = -1 and takes place 0. The default given to value
        // covers a place beyond the end of a shorter list.
        wallpaper = WallpaperPresets::plain(next.value(at < 0 ? 0 : at, next.first()));
        wallpaper.animated = animated;
    }
    return draft.copyWith({.dark = dark, .wallpaper = wallpaper, .clearBubble = true, .clearBubbleIn = true});
}

} // namespace tazu::ThemeDraft
