#pragma once

#include <QRgb>

namespace tazu {

// A colour as hue, chroma and tone: hue and chroma of the CAM16 colour
// appearance model under the standard viewing conditions (D65 white, an
// average surround, a mid-grey background, 200/π · Y(L* 50) cd/m² of
// adapting luminance), and the CIE L* lightness as the tone.
struct Hct final {
    double hue = 0;
    double chroma = 0;
    double tone = 0;

    [[nodiscard]] static Hct of(QRgb colour);
    // The sRGB colour of exactly this hue and tone with this chroma, or with
    // the highest chroma that sRGB holds at that hue and tone when it has
    // less. The alpha is opaque.
    [[nodiscard]] static QRgb toArgb(double hue, double chroma, double tone);
};

} // namespace tazu
