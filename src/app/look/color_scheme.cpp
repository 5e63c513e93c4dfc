/*
 * Builds a full set of interface colours from one seed colour. Only the seed's hue is used:
 * fromSeed makes six palettes, then walks the role table and asks each role's palette for its
 * light or dark tone. The table, the Palette enumeration and the palette array depend on each
 * other's order and completeness.
 */
#include "app/look/color_scheme.h"

#include "app/look/hct.h"

#include <array>
#include <cmath>

namespace tazu {

namespace {

// A hue and a chroma; a tone picks one colour of the palette.
struct TonalPalette final {
    double hue = 0;
    double chroma = 0;

    // Hct::toArgb lowers the chroma when sRGB cannot show it at this tone, so the result may be
    // duller than the palette's chroma suggests. Tones 0 and 100 come out as black and white
    // whatever the hue.
    [[nodiscard]] QRgb tone(double t) const { return Hct::toArgb(hue, chroma, t); }
};

enum class Palette { primary, secondary, tertiary, neutral, neutralVariant, error };

// One row of the table: which field to fill, from which palette, and the tone for each brightness.
// A ColorScheme field without a row would stay 0, which is fully transparent.
struct Role final {
    QRgb ColorScheme::*field;
    Palette palette;
    double lightTone;
    double darkTone;
};

// Every tone meets its role's contrast needs at standard contrast, so no
// role is moved off its tone.
constexpr std::array kRoles = {
    Role{&ColorScheme::primary, Palette::primary, 40, 80},
    Role{&ColorScheme::onPrimary, Palette::primary, 100, 20},
    Role{&ColorScheme::primaryContainer, Palette::primary, 90, 30},
    Role{&ColorScheme::onPrimaryContainer, Palette::primary, 30, 90},
    Role{&ColorScheme::secondary, Palette::secondary, 40, 80},
    Role{&ColorScheme::onSecondary, Palette::secondary, 100, 20},
    Role{&ColorScheme::secondaryContainer, Palette::secondary, 90, 30},
    Role{&ColorScheme::onSecondaryContainer, Palette::secondary, 30, 90},
    Role{&ColorScheme::tertiary, Palette::tertiary, 40, 80},
    Role{&ColorScheme::onTertiary, Palette::tertiary, 100, 20},
    Role{&ColorScheme::tertiaryContainer, Palette::tertiary, 90, 30},
    Role{&ColorScheme::onTertiaryContainer, Palette::tertiary, 30, 90},
    Role{&ColorScheme::error, Palette::error, 40, 80},
    Role{&ColorScheme::onError, Palette::error, 100, 20},
    Role{&ColorScheme::errorContainer, Palette::error, 90, 30},
    Role{&ColorScheme::onErrorContainer, Palette::error, 30, 90},
    Role{&ColorScheme::surface, Palette::neutral, 98, 6},
    Role{&ColorScheme::onSurface, Palette::neutral, 10, 90},
    Role{&ColorScheme::surfaceDim, Palette::neutral, 87, 6},
    Role{&ColorScheme::surfaceBright, Palette::neutral, 98, 24},
    Role{&ColorScheme::surfaceContainerLowest, Palette::neutral, 100, 4},
    Role{&ColorScheme::surfaceContainerLow, Palette::neutral, 96, 10},
    Role{&ColorScheme::surfaceContainer, Palette::neutral, 94, 12},
    Role{&ColorScheme::surfaceContainerHigh, Palette::neutral, 92, 17},
    Role{&ColorScheme::surfaceContainerHighest, Palette::neutral, 90, 22},
    Role{&ColorScheme::onSurfaceVariant, Palette::neutralVariant, 30, 80},
    Role{&ColorScheme::outline, Palette::neutralVariant, 50, 60},
    Role{&ColorScheme::outlineVariant, Palette::neutralVariant, 80, 30},
    Role{&ColorScheme::shadow, Palette::neutral, 0, 0},
    Role{&ColorScheme::scrim, Palette::neutral, 0, 0},
    Role{&ColorScheme::inverseSurface, Palette::neutral, 20, 90},
    Role{&ColorScheme::inverseOnSurface, Palette::neutral, 95, 20},
    Role{&ColorScheme::inversePrimary, Palette::primary, 80, 40},
    Role{&ColorScheme::surfaceTint, Palette::primary, 40, 80},
};

} // namespace

ColorScheme ColorScheme::fromSeed(QRgb seed, Brightness brightness) {
    const double hue = Hct::of(seed).hue;
    // The order must match the Palette enumeration, whose values index this array. The seed's own
    // chroma plays no part, so even a grey seed yields a primary palette of chroma 36. The
    // tertiary hue wraps around the circle: a seed hue of 330 gives 390, hence 30. The error
    // palette ignores the seed.
    const std::array<TonalPalette, 6> palettes = {
        TonalPalette{hue, 36.0},
        TonalPalette{hue, 16.0},
        TonalPalette{std::fmod(hue + 60.0, 360.0), 24.0},
        TonalPalette{hue, 6.0},
        TonalPalette{hue, 8.0},
        TonalPalette{25.0, 84.0},
    };
    const bool dark = brightness == Brightness::dark;
    ColorScheme scheme;
    for (const Role &role : kRoles) {
        const TonalPalette &palette = palettes[static_cast<std::size_t>(role.palette)];
        // The member pointer selects the field to write. With the light brightness, primary takes
        // tone 40 of its palette and onPrimary tone 100; with the dark one they take 80 and 20.
        scheme.*role.field = palette.tone(dark ? role.darkTone : role.lightTone);
    }
    return scheme;
}

} // namespace tazu
