#pragma once

#include <QRgb>

namespace tazu {

// Operations on 32-bit ARGB colours that the theme derivation is made of.
namespace argb {

constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;
// White at 70 % opacity.
constexpr QRgb kWhite70 = 0xB3FFFFFF;

// Each of alpha, red, green and blue moved from x towards y by t, rounded.
[[nodiscard]] QRgb lerp(QRgb x, QRgb y, double t);
// Relative luminance of the sRGB colour (WCAG 2.0).
[[nodiscard]] double luminance(QRgb colour);
// The text colour on `colour`: black when its luminance is above 0.5, else white.
[[nodiscard]] QRgb on(QRgb colour);
// `colour` with its opacity replaced by `opacity` (0..1); values of 0.999 and
// above leave it as it is.
[[nodiscard]] QRgb withOpacity(QRgb colour, double opacity);

// A colour in the HSL model: hue in degrees, saturation and lightness 0..1.
struct Hsl final {
    double alpha = 1;
    double hue = 0;
    double saturation = 0;
    double lightness = 0;

    [[nodiscard]] static Hsl of(QRgb colour);
    [[nodiscard]] QRgb toArgb() const;
    // This colour's hue and opacity at the given lightness and saturation,
    // each clamped to 0..1.
    [[nodiscard]] QRgb at(double lightness, double saturation) const;
};

} // namespace argb

} // namespace tazu
