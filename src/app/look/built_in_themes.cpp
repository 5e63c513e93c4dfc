/*
 * Builds the list of bundled themes once and hands out a reference to it. A helper fills the
 * fields they share; "glass" and "signal" are finished by hand because they also set an incoming
 * bubble colour and a ThemeLook.
 */
#include "app/look/built_in_themes.h"

#include "app/look/theme_spec.h"

namespace tazu {

namespace {

// Sets builtIn, which Appearance::effective reads to drop the theme's own bubble when the desktop
// accent replaces its accent.
ThemeSpec builtIn(const char *id, const char *name, bool dark, QRgb accent, QRgb bubble, QList<QRgb> colors,
                  bool animated) {
    ThemeSpec spec;
    spec.id = QString::fromUtf8(id);
    spec.name = QString::fromUtf8(name);
    spec.dark = dark;
    spec.accent = accent;
    spec.bubble = bubble;
    spec.wallpaper.colors = std::move(colors);
    spec.wallpaper.animated = animated;
    spec.builtIn = true;
    return spec;
}

QList<ThemeSpec> makeBuiltInThemes() {
    ThemeSpec glass = builtIn("glass", "Стекло", true, 0xFF7AE1FF, 0xFF163044,
                              {0xFF071018, 0xFF123044, 0xFF1A1030, 0xFF0C2438}, true);
    glass.bubbleIn = 0xFF101820;
    glass.look = ThemeLook{.outAlpha = 0.62, .inAlpha = 0.46, .timeOut = 0xFFB7E9FF, .timeIn = 0xFF9BB0C4};

    ThemeSpec signal = builtIn("signal", "Сигнал", true, 0xFF3DDC97, 0xFF143028,
                               {0xFF0A0E12, 0xFF121A16, 0xFF0E1A22}, false);
    signal.bubbleIn = 0xFF1A1F27;
    signal.look = ThemeLook{.outAlpha = 0.9,
                            .inAlpha = 0.78,
                            .timeOut = 0xFF8EE0B8,
                            .timeIn = 0xFF8B98A8,
                            .panel = 0xFF101418,
                            .checks = 0xFF3DDC97};

    // Appearance falls back to "day" and "night" by an unchecked lookup, so both ids must stay
    // here, the first light and the second dark. Ids are also stored in the settings, so renaming
    // one loses the choice of users who had it.
    return {
        builtIn("day", "Дневная", false, 0xFF3390EC, 0xFFE3FEE0, {0xFFC6DDB4, 0xFFE3EDC8}, false),
        builtIn("sky", "Небо", false, 0xFF2F7CF6, 0xFFD9ECFF, {0xFFC7E3FF, 0xFFE8D4FF, 0xFFFFE3F1, 0xFFD2F4E6}, true),
        builtIn("mint", "Мята", false, 0xFF1B9E77, 0xFFDDF7EB, {0xFFBFE8D2, 0xFFE7F5C9, 0xFFD4EEF7}, false),
        builtIn("night", "Ночная", true, 0xFF5EB5F7, 0xFF2B5278, {0xFF0E1621, 0xFF16222F}, false),
        builtIn("midnight", "Полночь", true, 0xFF9A88F5, 0xFF3E3470, {0xFF1B1530, 0xFF2A1E4A, 0xFF13233A, 0xFF23143A},
                true),
        builtIn("graphite", "Графит", true, 0xFFF0A93B, 0xFF4A3A20, {0xFF1C1C1E, 0xFF2A2A2D}, false),
        glass,
        signal,
    };
}

} // namespace

const QList<ThemeSpec> &builtInThemes() {
    // Initialised on the first call, which C++ makes thread-safe; later calls return the same
    // list.
    static const QList<ThemeSpec> themes = makeBuiltInThemes();
    return themes;
}

} // namespace tazu
