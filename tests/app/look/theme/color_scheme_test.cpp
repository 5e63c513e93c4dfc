/*
 * Compares generated colour schemes with a table of expected ones, and checks the conversion
 * between ARGB and hue, chroma and tone that has its own suite here. Each fixture row supplies a
 * seed, a brightness and the expected roles, and a parallel table of member pointers says which
 * scheme field each column stands for. Both suites measure error as the largest difference in a
 * channel, since rounding to eight bits can shift a value by one.
 */
#include "app/look/color_scheme.h"
#include "app/look/hct.h"
#include "rgb_hex.h"

#include <gtest/gtest.h>

#include <QString>

#include <array>
#include <cstdlib>

using tazu::Brightness;
using tazu::ColorScheme;
using tazu::Hct;

namespace {

// Sizes both the fixture rows and the column table. Too many entries fail to compile, but too few
// leave zero colours or null member pointers behind.
constexpr int kRoleCount = 34;

// Filled by position from the included table, so the order of these fields must match its rows.
struct FixtureRow {
    QRgb seed;
    bool dark;
    std::array<QRgb, kRoleCount> roles;
};

// Schemes made by the reference colour library (see scheme_fixture.mjs).
constexpr FixtureRow kFixture[] = {
#include "scheme_fixture.inc"
};

// In the column order of the fixture.
struct RoleColumn {
    const char *name;
    // A pointer to a member, so a single loop can read every role from whichever scheme it is
    // given.
    QRgb ColorScheme::*field;
};
// Entry i names the field compared with roles[i], from primary at 0 to surfaceTint at 33. Swapping
// two entries would compare the wrong colours.
constexpr std::array<RoleColumn, kRoleCount> kColumns = {{
    {"primary", &ColorScheme::primary},
    {"onPrimary", &ColorScheme::onPrimary},
    {"primaryContainer", &ColorScheme::primaryContainer},
    {"onPrimaryContainer", &ColorScheme::onPrimaryContainer},
    {"secondary", &ColorScheme::secondary},
    {"onSecondary", &ColorScheme::onSecondary},
    {"secondaryContainer", &ColorScheme::secondaryContainer},
    {"onSecondaryContainer", &ColorScheme::onSecondaryContainer},
    {"tertiary", &ColorScheme::tertiary},
    {"onTertiary", &ColorScheme::onTertiary},
    {"tertiaryContainer", &ColorScheme::tertiaryContainer},
    {"onTertiaryContainer", &ColorScheme::onTertiaryContainer},
    {"error", &ColorScheme::error},
    {"onError", &ColorScheme::onError},
    {"errorContainer", &ColorScheme::errorContainer},
    {"onErrorContainer", &ColorScheme::onErrorContainer},
    {"surface", &ColorScheme::surface},
    {"onSurface", &ColorScheme::onSurface},
    {"surfaceDim", &ColorScheme::surfaceDim},
    {"surfaceBright", &ColorScheme::surfaceBright},
    {"surfaceContainerLowest", &ColorScheme::surfaceContainerLowest},
    {"surfaceContainerLow", &ColorScheme::surfaceContainerLow},
    {"surfaceContainer", &ColorScheme::surfaceContainer},
    {"surfaceContainerHigh", &ColorScheme::surfaceContainerHigh},
    {"surfaceContainerHighest", &ColorScheme::surfaceContainerHighest},
    {"onSurfaceVariant", &ColorScheme::onSurfaceVariant},
    {"outline", &ColorScheme::outline},
    {"outlineVariant", &ColorScheme::outlineVariant},
    {"shadow", &ColorScheme::shadow},
    {"scrim", &ColorScheme::scrim},
    {"inverseSurface", &ColorScheme::inverseSurface},
    {"inverseOnSurface", &ColorScheme::inverseOnSurface},
    {"inversePrimary", &ColorScheme::inversePrimary},
    {"surfaceTint", &ColorScheme::surfaceTint},
}};

// Takes the largest difference, not the sum: 0xFF102030 against 0xFF112E30 differs by 0, 1, 14 and
// 0, which gives 14.
int channelDistance(QRgb a, QRgb b) {
    return std::max({std::abs(qAlpha(a) - qAlpha(b)), std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

TEST(ColorScheme, MatchesTheReferenceWithinOnePerChannel) {
    int worst = 0;
    for (const FixtureRow &row : kFixture) {
        const ColorScheme scheme = ColorScheme::fromSeed(row.seed, row.dark ? Brightness::dark : Brightness::light);
        for (int i = 0; i < kRoleCount; ++i) {
            const QRgb got = scheme.*kColumns[i].field;
            const int distance = channelDistance(got, row.roles[i]);
            // Kept for the test report, so the margin is visible even when every comparison
            // passes.
            worst = std::max(worst, distance);
            EXPECT_LE(distance, 1) << "seed " << qPrintable(tazu::test::rgbHex(row.seed)) << (row.dark ? " dark " : " light ")
                                   << kColumns[i].name << ": " << qPrintable(tazu::test::rgbHex(got)) << " vs "
                                   << qPrintable(tazu::test::rgbHex(row.roles[i]));
        }
    }
    RecordProperty("worstChannelDistance", worst);
}

TEST(ColorScheme, FixtureCoversADozenSeedsInBothBrightnesses) {
    // Twelve seeds in two brightnesses make 24 rows.
    EXPECT_GE(std::size(kFixture), 24u);
}

// Colours the model must give back unchanged: sRGB corners and greys.
TEST(Hct, RoundTripsThroughHueChromaAndTone) {
    for (const QRgb colour : {0xFF000000u, 0xFFFFFFFFu, 0xFF808080u, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu,
                              0xFFFFFF00u, 0xFF3390ECu, 0xFF1B2533u, 0xFFE3FEE0u}) {
        // The comparison is made on the colour and not on the coordinates, because hue means
        // little for a grey.
        const Hct hct = Hct::of(colour);
        EXPECT_LE(channelDistance(Hct::toArgb(hct.hue, hct.chroma, hct.tone), colour), 1) << qPrintable(tazu::test::rgbHex(colour));
    }
}

TEST(Hct, KnownCoordinates) {
    // Pure red: CAM16 hue 27.4, chroma 113.4, tone 53.2.
    const Hct red = Hct::of(0xFFFF0000);
    EXPECT_NEAR(red.hue, 27.41, 0.01);
    EXPECT_NEAR(red.chroma, 113.36, 0.01);
    EXPECT_NEAR(red.tone, 53.24, 0.01);
    // The tone is L*: mid grey 0x777777 sits at L* 50.
    EXPECT_NEAR(Hct::of(0xFF777777).tone, 50.03, 0.01);
}

TEST(Hct, ChromaBeyondTheGamutClipsAtTheSameHueAndTone) {
    // Pure red has a chroma of about 113, so 500 at its hue and tone must be cut back until it
    // lands on red itself.
    const QRgb clipped = Hct::toArgb(27.41, 500.0, 53.24);
    EXPECT_LE(channelDistance(clipped, 0xFFFF0000), 1);
    for (const double tone : {5.0, 30.0, 50.0, 70.0, 95.0}) {
        // Converted there and back, so the coordinates are those of the rounded colour; that is
        // why hue and tone get some slack. Chroma is left out because it was cut.
        const Hct hct = Hct::of(Hct::toArgb(200.0, 200.0, tone));
        EXPECT_NEAR(hct.tone, tone, 0.5);
        EXPECT_NEAR(hct.hue, 200.0, 2.0);
    }
}

} // namespace
