/*
 * Turns either a fixed palette or an accent with wallpaper colours into an AppTheme, which pairs a
 * brightness with a ColorScheme and a TazuColors. Fixed and derived themes both start from
 * ColorScheme::fromSeed and then overwrite chosen roles, so the seeding has to come first. For a
 * derived theme, custom picks two wallpaper colours and hands them to customDark or customLight,
 * where a colour set in the look wins over the computed one in the chat palette. Nothing is kept
 * between calls.
 */
#include "app/look/tazu_theme.h"

#include "app/look/argb.h"
#include "app/look/theme_look.h"
#include "app/look/wallpaper.h"

#include <algorithm>

namespace tazu {

namespace {

using argb::kBlack;
using argb::kWhite;

// Colours are written 0xAARRGGBB, so the leading FF makes each one opaque.
constexpr QRgb kLightSeed = 0xFF3390EC;
constexpr QRgb kDarkSeed = 0xFF5288C1;
constexpr QRgb kLightMuted = 0xFF707579;
constexpr QRgb kLightTimeIn = 0xFF8E9BA7;
constexpr QRgb kLightDivider = 0xFFDADCE0;
constexpr QRgb kLightOnline = 0xFF0AC630;
constexpr QRgb kLightSurfaceLow = 0xFFF4F4F5;
constexpr QRgb kLightSurfaceContainer = 0xFFF1F1F1;
constexpr QRgb kDarkText = 0xFFF5F5F5;
constexpr QRgb kDarkOnline = 0xFF4FAE4E;

// The incoming time, online, muted and divider entries use the named constants that customLight
// falls back to, so changing one of those moves both the fixed and the derived light themes.
constexpr TazuColors kLightPalette{
    .background = 0xFFC6DDB4,
    .background2 = 0xFFE3EDC8,
    .bubbleIn = 0xFFFFFFFF,
    .bubble = 0xFFE3FEE0,
    .textIn = 0xFF000000,
    .textOut = 0xFF000000,
    .timeIn = kLightTimeIn,
    .timeOut = 0xFF45AF54,
    .checks = 0xFF45AF54,
    .link = 0xFF3390EC,
    .online = kLightOnline,
    .unread = 0xFF3390EC,
    .muted = kLightMuted,
    .divider = kLightDivider,
    .selected = 0xFF3390EC,
    .panel = 0xFFFFFFFF,
};

constexpr TazuColors kDarkPalette{
    .background = 0xFF0E1621,
    .background2 = 0xFF16222F,
    .bubbleIn = 0xFF182533,
    .bubble = 0xFF2B5278,
    .textIn = kDarkText,
    .textOut = 0xFFFFFFFF,
    .timeIn = 0xFF6D7F8F,
    .timeOut = 0xFF7DA8D3,
    .checks = 0xFF64B5EF,
    .link = 0xFF6AB2F2,
    .online = kDarkOnline,
    .unread = 0xFF3E6A96,
    .muted = 0xFF7F91A4,
    .divider = 0xFF0B1118,
    .selected = 0xFF2B5278,
    .panel = 0xFF17212B,
};

AppTheme customDark(QRgb accent, std::optional<QRgb> bubble, std::optional<QRgb> bubbleIn, const ThemeLook &look,
                    QRgb w0, QRgb w1) {
    const argb::Hsl hsl = argb::Hsl::of(accent);
    const double s = hsl.saturation;
    // The saturation cap differs by role: an accent with saturation 0.8 gives 0.5 here, 0.8 for
    // bright and 0.45 for the unread colour, while one at 0.3 keeps 0.3 in all three.
    const QRgb b = bubble.value_or(hsl.at(0.34, std::min(s, 0.5)));
    // Chosen against the opaque bubble; look.outAlpha is applied only when the palette is filled,
    // so it has no effect on the text colour.
    const QRgb onB = argb::on(b);
    const QRgb bright = hsl.at(0.68, std::min(s, 0.85));
    const QRgb panel = argb::lerp(w0, kWhite, 0.05);
    const QRgb muted = argb::lerp(w0, kWhite, 0.5);
    const QRgb in = bubbleIn.value_or(argb::lerp(w0, kWhite, 0.1));
    // A given incoming bubble may be light or dark, so its text is picked to suit it; the derived
    // one is w0 moved a tenth towards white and takes the fixed light text.
    const QRgb onIn = bubbleIn ? argb::on(in) : kDarkText;

    const TazuColors colors{
        .background = w0,
        .background2 = w1,
        .bubbleIn = argb::withOpacity(in, look.inAlpha),
        .bubble = argb::withOpacity(b, look.outAlpha),
        .textIn = look.textIn.value_or(onIn),
        .textOut = look.textOut.value_or(onB),
        .timeIn = look.timeIn.value_or(bubbleIn ? argb::lerp(in, onIn, 0.55) : muted),
        .timeOut = look.timeOut.value_or(argb::lerp(b, onB, 0.55)),
        .checks = look.checks.value_or(bright),
        .link = look.link.value_or(bright),
        .online = look.online.value_or(kDarkOnline),
        .unread = look.unread.value_or(hsl.at(0.42, std::min(s, 0.45))),
        .muted = look.muted.value_or(muted),
        .divider = look.divider.value_or(argb::lerp(w0, kBlack, 0.35)),
        .selected = b,
        .panel = look.panel.value_or(panel),
    };

    ColorScheme scheme = ColorScheme::fromSeed(accent, Brightness::dark);
    scheme.primary = bright;
    scheme.onPrimary = argb::on(bright);
    scheme.surface = look.panel.value_or(panel);
    // Both branches step from dark to light in the order lowest, surface, low, container. With w0
    // black and no panel the white shares are 0, 0.05, 0.09 and 0.14, so channels of about 0, 13,
    // 23 and 36.
    if (look.panel) {
        scheme.surfaceContainerLowest = argb::lerp(*look.panel, kBlack, 0.18);
        scheme.surfaceContainerLow = argb::lerp(*look.panel, kWhite, 0.06);
        scheme.surfaceContainer = argb::lerp(*look.panel, kWhite, 0.1);
    } else {
        scheme.surfaceContainerLowest = argb::lerp(w0, kBlack, 0.25);
        scheme.surfaceContainerLow = argb::lerp(w0, kWhite, 0.09);
        scheme.surfaceContainer = argb::lerp(w0, kWhite, 0.14);
    }
    scheme.onSurface = kDarkText;
    // The derived muted colour even when the look sets its own.
    scheme.onSurfaceVariant = muted;
    return {Brightness::dark, scheme, colors};
}

// Unlike in the dark variant, the wallpaper reaches only the two background fields; the panel and
// surfaces are white or fixed greys unless the look sets a panel.
AppTheme customLight(QRgb accent, std::optional<QRgb> bubble, std::optional<QRgb> bubbleIn, const ThemeLook &look,
                     QRgb w0, QRgb w1) {
    const argb::Hsl hsl = argb::Hsl::of(accent);
    const double s = hsl.saturation;
    const QRgb b = bubble.value_or(hsl.at(0.93, std::min(s, 0.75)));
    const QRgb onB = argb::on(b);
    const QRgb in = bubbleIn.value_or(kWhite);
    const QRgb onIn = bubbleIn ? argb::on(in) : kBlack;
    // Three cases: with no given bubble the fixed grey stays, a given one with white text takes
    // kWhite70, and otherwise the time is the bubble's own colour moved 45% towards black.
    QRgb timeIn = kLightTimeIn;
    if (bubbleIn) {
        timeIn = onIn == kWhite ? argb::kWhite70 : argb::lerp(in, kBlack, 0.45);
    }

    const TazuColors colors{
        .background = w0,
        .background2 = w1,
        .bubbleIn = argb::withOpacity(in, look.inAlpha),
        .bubble = argb::withOpacity(b, look.outAlpha),
        .textIn = look.textIn.value_or(onIn),
        .textOut = look.textOut.value_or(onB),
        .timeIn = look.timeIn.value_or(timeIn),
        .timeOut = look.timeOut.value_or(onB == kWhite ? argb::kWhite70 : hsl.at(0.38, s)),
        .checks = look.checks.value_or(onB == kWhite ? kWhite : hsl.at(0.42, s)),
        .link = look.link.value_or(hsl.at(0.45, s)),
        .online = look.online.value_or(kLightOnline),
        .unread = look.unread.value_or(accent),
        .muted = look.muted.value_or(kLightMuted),
        .divider = look.divider.value_or(kLightDivider),
        .selected = accent,
        .panel = look.panel.value_or(kWhite),
    };

    ColorScheme scheme = ColorScheme::fromSeed(accent, Brightness::light);
    scheme.primary = accent;
    scheme.onPrimary = argb::on(accent);
    scheme.surface = look.panel.value_or(kWhite);
    scheme.surfaceContainerLowest = scheme.surface;
    // The steps go towards black here, since white has nothing lighter: a white panel at 0.04
    // gives channels of about 245, close to the fixed kLightSurfaceLow.
    scheme.surfaceContainerLow = look.panel ? argb::lerp(*look.panel, kBlack, 0.04) : kLightSurfaceLow;
    scheme.surfaceContainer = look.panel ? argb::lerp(*look.panel, kBlack, 0.07) : kLightSurfaceContainer;
    scheme.onSurface = kBlack;
    scheme.onSurfaceVariant = kLightMuted;
    return {Brightness::light, scheme, colors};
}

} // namespace

AppTheme TazuTheme::light() {
    ColorScheme scheme = ColorScheme::fromSeed(kLightSeed, Brightness::light);
    scheme.primary = 0xFF3390EC;
    scheme.surface = 0xFFFFFFFF;
    scheme.surfaceContainerLowest = 0xFFFFFFFF;
    scheme.surfaceContainerLow = kLightSurfaceLow;
    scheme.surfaceContainer = kLightSurfaceContainer;
    scheme.onSurface = 0xFF000000;
    scheme.onSurfaceVariant = kLightMuted;
    return _build(Brightness::light, kLightPalette, scheme);
}

AppTheme TazuTheme::dark() {
    ColorScheme scheme = ColorScheme::fromSeed(kDarkSeed, Brightness::dark);
    scheme.primary = 0xFF5EB5F7;
    scheme.onPrimary = 0xFFFFFFFF;
    scheme.surface = 0xFF17212B;
    scheme.surfaceContainerLowest = 0xFF0E1621;
    scheme.surfaceContainerLow = 0xFF1C2733;
    scheme.surfaceContainer = 0xFF242F3D;
    scheme.onSurface = kDarkText;
    scheme.onSurfaceVariant = 0xFF7F91A4;
    return _build(Brightness::dark, kDarkPalette, scheme);
}

AppTheme TazuTheme::custom(QRgb accent, std::optional<QRgb> bubble, std::optional<QRgb> bubbleIn,
                           const ThemeLook &look, bool dark, const QList<QRgb> &wallpaperColors) {
    // first() and last() need a non-empty list, hence the fallback. A single colour serves as both
    // ends, and of three the middle one is ignored.
    const QRgb w0 = wallpaperColors.isEmpty() ? Wallpaper::kEmptyFill : wallpaperColors.first();
    const QRgb w1 = wallpaperColors.isEmpty() ? Wallpaper::kEmptyFill : wallpaperColors.last();
    const AppTheme theme = dark ? customDark(accent, bubble, bubbleIn, look, w0, w1)
                                : customLight(accent, bubble, bubbleIn, look, w0, w1);
    return _build(theme.brightness, theme.colors, theme.scheme);
}

// Takes the palette before the scheme, the reverse of the order in which AppTheme is filled.
AppTheme TazuTheme::_build(Brightness brightness, const TazuColors &colors, const ColorScheme &scheme) {
    // The component styles join the colours when the widget kit draws them.
    return AppTheme{brightness, scheme, colors};
}

} // namespace tazu
