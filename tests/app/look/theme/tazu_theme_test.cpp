/*
 * Pins the colours that themes produce, from the built-in specs through build() and from
 * TazuTheme::custom() called directly. Colours and scheme roles are flattened into arrays of fixed
 * order, so a whole palette can be compared with a row of literals. Day and night are checked
 * twice, once as fixed palettes and once as derived themes with another accent. The last tests
 * cover blending two palettes and choosing black or white text.
 */
#include "app/look/app_theme.h"
#include "app/look/argb.h"
#include "app/look/built_in_themes.h"
#include "app/look/tazu_theme.h"
#include "app/look/theme_spec.h"
#include "rgb_hex.h"

#include <gtest/gtest.h>

#include <QString>

#include <array>
#include <cmath>
#include <stdexcept>

using tazu::AppTheme;
using tazu::Brightness;
using tazu::ColorScheme;
using tazu::TazuColors;
using tazu::TazuTheme;
using tazu::ThemeLook;
using tazu::ThemeSpec;

namespace {

// Same order as asArray() and as every row of sixteen expected colours; a change in one place has
// to be made in all of them, or failures name the wrong colour.
constexpr std::array<const char *, 16> kColorNames = {
    "background", "background2", "bubbleIn", "bubble",  "textIn", "textOut",  "timeIn",   "timeOut",
    "checks",     "link",        "online",   "unread",  "muted",  "divider",  "selected", "panel"};

std::array<QRgb, 16> asArray(const TazuColors &c) {
    return {c.background, c.background2, c.bubbleIn, c.bubble, c.textIn,  c.textOut,  c.timeIn,   c.timeOut,
            c.checks,     c.link,        c.online,   c.unread, c.muted,   c.divider,  c.selected, c.panel};
}

// The scheme roles a theme sets itself, over the generated scheme.
std::array<QRgb, 8> setRoles(const ColorScheme &s) {
    // The scheme rows below and the light and dark role arrays follow this order.
    return {s.primary, s.onPrimary, s.surface, s.surfaceContainerLowest, s.surfaceContainerLow, s.surfaceContainer,
            s.onSurface, s.onSurfaceVariant};
}

void expectColors(const TazuColors &got, const std::array<QRgb, 16> &want, const char *theme) {
    const auto values = asArray(got);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Compared as text, so a mismatch prints as hex digits instead of decimal numbers.
        EXPECT_EQ(tazu::test::rgbHex(values[i]), tazu::test::rgbHex(want[i])) << theme << " " << kColorNames[i];
    }
}

const ThemeSpec &builtIn(const QString &id) {
    for (const ThemeSpec &spec : tazu::builtInThemes()) {
        if (spec.id == id) {
            return spec;
        }
    }
    // An unknown id ends the test with an exception instead of comparing against some other theme.
    throw std::logic_error("no such built-in theme");
}

// One built-in theme and its expected result, with colors in the order of kColorNames. In midnight
// the first wallpaper colour has red 0x1B, 27: moved 5 % of the way to 255 it is 38.4, the panel's
// 0x26; 10 % gives 49.8, the incoming bubble's 0x32; halfway gives 141, the muted 0x8D.
struct DerivedCase {
    const char *id;
    std::array<QRgb, 16> colors;
    // primary, onPrimary, surface, surfaceContainerLowest, surfaceContainerLow, surfaceContainer, onSurface,
    // onSurfaceVariant
    std::array<QRgb, 8> scheme;
};

// Worked out separately from the derivation rules (HSL from a reference
// implementation, channels rounded half up).
const DerivedCase kDerived[] = {
    {"sky",
     {0xFFC7E3FF, 0xFFD2F4E6, 0xFFFFFFFF, 0xFFD9ECFF, 0xFF000000, 0xFF000000, 0xFF8E9BA7, 0xFF084DBA, 0xFF0955CD,
      0xFF0A5BDC, 0xFF0AC630, 0xFF2F7CF6, 0xFF707579, 0xFFDADCE0, 0xFF2F7CF6, 0xFFFFFFFF},
     {0xFF2F7CF6, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFF4F4F5, 0xFFF1F1F1, 0xFF000000, 0xFF707579}},
    {"mint",
     {0xFFBFE8D2, 0xFFD4EEF7, 0xFFFFFFFF, 0xFFDDF7EB, 0xFF000000, 0xFF000000, 0xFF8E9BA7, 0xFF1CA67D, 0xFF1FB78A,
      0xFF21C494, 0xFF0AC630, 0xFF1B9E77, 0xFF707579, 0xFFDADCE0, 0xFF1B9E77, 0xFFFFFFFF},
     {0xFF1B9E77, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFF4F4F5, 0xFFF1F1F1, 0xFF000000, 0xFF707579}},
    {"midnight",
     {0xFF1B1530, 0xFF23143A, 0xFF322C45, 0xFF3E3470, 0xFFF5F5F5, 0xFFFFFFFF, 0xFF8D8A98, 0xFFA8A4BF, 0xFF7F68F2,
      0xFF7F68F2, 0xFF4FAE4E, 0xFF4B3B9B, 0xFF8D8A98, 0xFF120E1F, 0xFF3E3470, 0xFF26213A},
     {0xFF7F68F2, 0xFFFFFFFF, 0xFF26213A, 0xFF141024, 0xFF302A43, 0xFF3B364D, 0xFFF5F5F5, 0xFF8D8A98}},
    {"graphite",
     {0xFF1C1C1E, 0xFF2A2A2D, 0xFF333335, 0xFF4A3A20, 0xFFF5F5F5, 0xFFFFFFFF, 0xFF8E8E8F, 0xFFAEA69B, 0xFFF3BC68,
      0xFFF3BC68, 0xFF4FAE4E, 0xFF9B753B, 0xFF8E8E8F, 0xFF121214, 0xFF4A3A20, 0xFF272729},
     {0xFFF3BC68, 0xFF000000, 0xFF272729, 0xFF151517, 0xFF303032, 0xFF3C3C3E, 0xFFF5F5F5, 0xFF8E8E8F}},
    {"glass",
     {0xFF071018, 0xFF0C2438, 0x75101820, 0x9E163044, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF9BB0C4, 0xFFB7E9FF, 0xFF68D3F3,
      0xFF68D3F3, 0xFF4FAE4E, 0xFF3B869B, 0xFF83888C, 0xFF050A10, 0xFF163044, 0xFF131C24},
     {0xFF68D3F3, 0xFF000000, 0xFF131C24, 0xFF050C12, 0xFF1D262D, 0xFF2A3138, 0xFFF5F5F5, 0xFF83888C}},
    {"signal",
     {0xFF0A0E12, 0xFF0E1A22, 0xC71A1F27, 0xE6143028, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF8B98A8, 0xFF8EE0B8, 0xFF3DDC97,
      0xFF75E6B5, 0xFF4FAE4E, 0xFF3B9B71, 0xFF858789, 0xFF07090C, 0xFF143028, 0xFF101418},
     {0xFF75E6B5, 0xFF000000, 0xFF101418, 0xFF0D1014, 0xFF1E2226, 0xFF282C2F, 0xFFF5F5F5, 0xFF858789}},
};

TEST(TazuTheme, EveryDerivedBuiltInThemeGetsItsColours) {
    for (const DerivedCase &c : kDerived) {
        const ThemeSpec &spec = builtIn(QString::fromLatin1(c.id));
        const AppTheme theme = spec.build();
        EXPECT_EQ(theme.brightness, spec.dark ? Brightness::dark : Brightness::light) << c.id;
        // Includes translucent bubbles: glass has 0x9E163044 for its own bubble, while its
        // selected row uses the same colour at full opacity.
        expectColors(theme.colors, c.colors, c.id);
        const auto roles = setRoles(theme.scheme);
        for (std::size_t i = 0; i < roles.size(); ++i) {
            EXPECT_EQ(tazu::test::rgbHex(roles[i]), tazu::test::rgbHex(c.scheme[i])) << c.id << " scheme role " << i;
        }
        // The roles the theme does not set come from the accent's scheme.
        const ColorScheme generated = ColorScheme::fromSeed(spec.accent, theme.brightness);
        // These two roles stand for the ones that are left as generated.
        EXPECT_EQ(theme.scheme.secondaryContainer, generated.secondaryContainer) << c.id;
        EXPECT_EQ(theme.scheme.outline, generated.outline) << c.id;
    }
}

TEST(TazuTheme, DayAndNightGiveTheFixedPalettesWhateverTheirFields) {
    // A copy, so the changes below do not reach the shared list of built-in themes.
    ThemeSpec day = builtIn(QStringLiteral("day"));
    day.accent = 0xFFFF0000;
    // In a derived theme this would make the bubble half transparent; here it must have no effect.
    day.look.outAlpha = 0.5;
    ThemeSpec night = builtIn(QStringLiteral("night"));
    night.wallpaper.colors = {0xFFFFFFFF};
    EXPECT_EQ(day.build(), TazuTheme::light());
    EXPECT_EQ(night.build(), TazuTheme::dark());

    // The equality above would still hold if both sides changed together, so the palettes are also
    // compared with literals.
    expectColors(TazuTheme::light().colors,
                 {0xFFC6DDB4, 0xFFE3EDC8, 0xFFFFFFFF, 0xFFE3FEE0, 0xFF000000, 0xFF000000, 0xFF8E9BA7, 0xFF45AF54,
                  0xFF45AF54, 0xFF3390EC, 0xFF0AC630, 0xFF3390EC, 0xFF707579, 0xFFDADCE0, 0xFF3390EC, 0xFFFFFFFF},
                 "light");
    expectColors(TazuTheme::dark().colors,
                 {0xFF0E1621, 0xFF16222F, 0xFF182533, 0xFF2B5278, 0xFFF5F5F5, 0xFFFFFFFF, 0xFF6D7F8F, 0xFF7DA8D3,
                  0xFF64B5EF, 0xFF6AB2F2, 0xFF4FAE4E, 0xFF3E6A96, 0xFF7F91A4, 0xFF0B1118, 0xFF2B5278, 0xFF17212B},
                 "dark");
    const ColorScheme light = TazuTheme::light().scheme;
    // onPrimary is taken from the generated scheme because the light palette does not fix it,
    // whereas the dark one below sets it to white.
    const std::array<QRgb, 8> lightRoles = {0xFF3390EC, ColorScheme::fromSeed(0xFF3390EC, Brightness::light).onPrimary,
                                            0xFFFFFFFF, 0xFFFFFFFF, 0xFFF4F4F5, 0xFFF1F1F1, 0xFF000000, 0xFF707579};
    EXPECT_EQ(setRoles(light), lightRoles);
    const std::array<QRgb, 8> darkRoles = {0xFF5EB5F7, 0xFFFFFFFF, 0xFF17212B, 0xFF0E1621,
                                           0xFF1C2733, 0xFF242F3D, 0xFFF5F5F5, 0xFF7F91A4};
    EXPECT_EQ(setRoles(TazuTheme::dark().scheme), darkRoles);
    // The dark scheme is generated from 0xFF5288C1, which is not the primary colour it ends up
    // with, 0xFF5EB5F7.
    EXPECT_EQ(TazuTheme::dark().scheme.outline, ColorScheme::fromSeed(0xFF5288C1, Brightness::dark).outline);
}

TEST(TazuTheme, DayAndNightWithTheDesktopAccentAreDerived) {
    const struct {
        const char *id;
        std::array<QRgb, 16> colors;
    } cases[] = {
        {"day",
         {0xFFC6DDB4, 0xFFE3EDC8, 0xFFFFFFFF, 0xFFF1E5F5, 0xFF000000, 0xFF000000, 0xFF8E9BA7, 0xFF77358D, 0xFF833B9B,
          0xFF8C3FA7, 0xFF0AC630, 0xFF9141AC, 0xFF707579, 0xFFDADCE0, 0xFF9141AC, 0xFFFFFFFF}},
        {"night",
         {0xFF0E1621, 0xFF16222F, 0xFF262D37, 0xFF6A307E, 0xFFF5F5F5, 0xFFFFFFFF, 0xFF878B90, 0xFFBCA2C5, 0xFFC089D2,
          0xFFC089D2, 0xFF4FAE4E, 0xFF833B9B, 0xFF878B90, 0xFF090E15, 0xFF6A307E, 0xFF1A222C}},
    };
    for (const auto &c : cases) {
        // A new accent alone leaves day at its fixed palette, as the test before shows; here the
        // id changes and the bubble colour is cleared too. The wallpaper stays and the rest
        // follows from it: night's red 0x0E, 14, moved 5 % towards 255 is 26, so the panel starts
        // with 0x1A where the fixed palette has 0x17. The designated initializers must keep the
        // order in which the fields are declared.
        const ThemeSpec system = builtIn(QString::fromLatin1(c.id)).copyWith(
            {.id = QString::fromLatin1(c.id) + QStringLiteral("+system"), .accent = 0xFF9141AC, .clearBubble = true});
        expectColors(system.build().colors, c.colors, c.id);
    }
}

TEST(TazuTheme, DarkThemeWithoutBubbleColours) {
    const QList<QRgb> wallpaper = {0xFF101010, 0xFF202020};
    const TazuColors c = TazuTheme::custom(0xFF5EB5F7, std::nullopt, std::nullopt, ThemeLook{}, true, wallpaper).colors;
    // Hue 206°, saturation 0.91 → 0.5 at lightness 0.34: rgb(43, 93, 130).
    EXPECT_EQ(tazu::test::rgbHex(c.bubble), tazu::test::rgbHex(0xFF2B5D82));
    // Without a bubble colour of its own, the theme uses the one made from the accent for the
    // selected row too.
    EXPECT_EQ(c.selected, c.bubble);
    // 0x10 moved 10 % of the way to 0xFF: 16 + 23.9 = 39.9 → 40.
    EXPECT_EQ(tazu::test::rgbHex(c.bubbleIn), tazu::test::rgbHex(0xFF282828));
    EXPECT_EQ(tazu::test::rgbHex(c.textIn), tazu::test::rgbHex(0xFFF5F5F5));
    // With two wallpaper colours the second becomes background2 unchanged.
    EXPECT_EQ(tazu::test::rgbHex(c.background2), tazu::test::rgbHex(0xFF202020));
}

TEST(TazuTheme, LightBubbleDecidesTimesAndTicks) {
    const QRgb accent = 0xFF3390EC;
    // Dark enough for white text: white times at 70 % and white ticks.
    const TazuColors dark =
        TazuTheme::custom(accent, 0xFF1B4F8A, std::nullopt, ThemeLook{}, false, {0xFFFFFFFF}).colors;
    EXPECT_EQ(dark.textOut, tazu::argb::kWhite);
    // 0.7 × 255 = 178.5, rounded half up to 179, which is 0xB3.
    EXPECT_EQ(tazu::test::rgbHex(dark.timeOut), tazu::test::rgbHex(0xB3FFFFFF));
    EXPECT_EQ(dark.checks, tazu::argb::kWhite);
    // A light bubble: the accent's hue at lightness 0.38 and 0.42.
    const TazuColors light =
        TazuTheme::custom(accent, 0xFFE3FEE0, std::nullopt, ThemeLook{}, false, {0xFFFFFFFF}).colors;
    EXPECT_EQ(light.textOut, tazu::argb::kBlack);
    // The accent has hue 210° and saturation 0.83. Keeping both at lightness 0.38 gives rgb(17,
    // 97, 177), and at 0.42 rgb(18, 108, 196) for the ticks.
    EXPECT_EQ(tazu::test::rgbHex(light.timeOut), tazu::test::rgbHex(0xFF1161B1));
    EXPECT_EQ(tazu::test::rgbHex(light.checks), tazu::test::rgbHex(0xFF126CC4));
    // An incoming bubble with white text gets white times; a light one darkened.
    EXPECT_EQ(tazu::test::rgbHex(TazuTheme::custom(accent, std::nullopt, 0xFF202020, ThemeLook{}, false, {0xFFFFFFFF}).colors.timeIn),
              tazu::test::rgbHex(0xB3FFFFFF));
    // The bubble's channels times 0.55: 255 becomes 140 (0x8C), 238 becomes 131 (0x83) and 221
    // becomes 122 (0x7A).
    EXPECT_EQ(tazu::test::rgbHex(TazuTheme::custom(accent, std::nullopt, 0xFFFFEEDD, ThemeLook{}, false, {0xFFFFFFFF}).colors.timeIn),
              tazu::test::rgbHex(0xFF8C837A));
}

TEST(TazuTheme, BubbleOpacity) {
    // The bubble colour passed in is opaque, so any transparency in the result comes from
    // outAlpha.
    const auto bubbles = [](double outAlpha) {
        ThemeLook look;
        look.outAlpha = outAlpha;
        return TazuTheme::custom(0xFF5EB5F7, 0xFF336699, std::nullopt, look, true, {0xFF101010}).colors;
    };
    // 0.999 × 255 = 254.7 rounds to 255, so this is the same as full opacity.
    EXPECT_EQ(tazu::test::rgbHex(bubbles(0.999).bubble), tazu::test::rgbHex(0xFF336699));
    EXPECT_EQ(tazu::test::rgbHex(bubbles(1).bubble), tazu::test::rgbHex(0xFF336699));
    // 0.62 × 255 = 158.1 → 0x9E; the selected row stays opaque.
    EXPECT_EQ(tazu::test::rgbHex(bubbles(0.62).bubble), tazu::test::rgbHex(0x9E336699));
    EXPECT_EQ(tazu::test::rgbHex(bubbles(0.62).selected), tazu::test::rgbHex(0xFF336699));
}

TEST(TazuTheme, LookColoursWinAndPanelTintsTheSurfaces) {
    ThemeLook look;
    // The same look is used for a dark and a light theme below, because the two brightnesses shade
    // the panel differently.
    look.panel = 0xFF203040;
    look.muted = 0xFF00FF00;
    look.link = 0xFF0000FF;
    const AppTheme dark = TazuTheme::custom(0xFF5EB5F7, std::nullopt, std::nullopt, look, true, {0xFF101010});
    EXPECT_EQ(dark.colors.panel, 0xFF203040u);
    EXPECT_EQ(dark.colors.muted, 0xFF00FF00u);
    EXPECT_EQ(dark.colors.link, 0xFF0000FFu);
    EXPECT_EQ(dark.scheme.surface, 0xFF203040u);
    // The scheme keeps the derived muted colour: 0x10 halfway to 0xFF.
    EXPECT_EQ(tazu::test::rgbHex(dark.scheme.onSurfaceVariant), tazu::test::rgbHex(0xFF888888));
    // In a dark theme the lowest surface is a darker panel, about 0.81 of each channel: 32 becomes
    // 26, 48 becomes 39 and 64 becomes 52.
    EXPECT_EQ(tazu::test::rgbHex(dark.scheme.surfaceContainerLowest), tazu::test::rgbHex(0xFF1A2734));
    const AppTheme light = TazuTheme::custom(0xFF3390EC, std::nullopt, std::nullopt, look, false, {0xFFFFFFFF});
    // In a light theme the lowest surface is the panel itself, and the container above it is
    // slightly darker, about 0.94 of each channel: 32 becomes 30, 48 becomes 45 and 64 becomes 60.
    EXPECT_EQ(light.scheme.surfaceContainerLowest, 0xFF203040u);
    EXPECT_EQ(tazu::test::rgbHex(light.scheme.surfaceContainer), tazu::test::rgbHex(0xFF1E2D3C));
}

TEST(TazuTheme, OneColourWallpaperRepeatsItsColour) {
    const TazuColors c =
        TazuTheme::custom(0xFF3390EC, std::nullopt, std::nullopt, ThemeLook{}, false, {0xFF123456}).colors;
    EXPECT_EQ(c.background, 0xFF123456u);
    // A single colour must fill both ends, so there is no missing second entry to read.
    EXPECT_EQ(c.background2, 0xFF123456u);
}

TEST(TazuColors, LerpMovesEveryChannelHalfway) {
    const TazuColors light = TazuTheme::light().colors;
    const TazuColors dark = TazuTheme::dark().colors;
    const auto from = asArray(light);
    const auto to = asArray(dark);
    const auto mid = asArray(light.lerp(dark, 0.5));
    for (std::size_t i = 0; i < mid.size(); ++i) {
        // Blue, green, red and alpha in turn, each blended on its own.
        for (const int shift : {0, 8, 16, 24}) {
            const int a = int(from[i] >> shift & 0xFF);
            const int b = int(to[i] >> shift & 0xFF);
            // Halves round up: the first background's blue goes from 180 to 33, whose middle of
            // 106.5 becomes 107.
            const long want = std::lround((a + b) / 2.0);
            EXPECT_EQ(long(mid[i] >> shift & 0xFF), want) << kColorNames[i] << " shift " << shift;
        }
    }
    // The end points have to come back exactly, with no rounding drift.
    EXPECT_EQ(light.lerp(dark, 0), light);
    EXPECT_EQ(light.lerp(dark, 1), dark);
}

TEST(Argb, TextColourThreshold) {
    // Luminance of 0xBCBCBC is just above 0.5, of 0xBBBBBB just below.
    EXPECT_EQ(tazu::argb::on(0xFFBCBCBC), tazu::argb::kBlack);
    // The luminances are about 0.503 for 0xBC and 0.497 for 0xBB, so neighbouring greys fall on
    // either side of the limit.
    EXPECT_EQ(tazu::argb::on(0xFFBBBBBB), tazu::argb::kWhite);
    EXPECT_EQ(tazu::argb::on(0xFFFFFFFF), tazu::argb::kBlack);
    // The luminance here is about 0.27, since blue counts for little in it, so the text is white.
    EXPECT_EQ(tazu::argb::on(0xFF3390EC), tazu::argb::kWhite);
}

} // namespace
