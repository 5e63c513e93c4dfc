/*
 * Does the colour arithmetic on packed ARGB values. Results are computed in doubles and pass
 * through channel(), which rounds and limits them to a byte; Hsl splits a colour into hue,
 * saturation and lightness and puts it together again, so that at() can vary a shade while keeping
 * its hue.
 */
#include "app/look/argb.h"

#include <algorithm>
#include <cmath>

namespace tazu::argb {

namespace {

int channel(double value) {
    return static_cast<int>(std::clamp(std::lround(value), 0L, 255L));
}

// Undoes the sRGB curve for one channel: values up to 10 fall on the straight part near black,
// those from 11 on the power curve.
double linear(int channel) {
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

QRgb lerp(QRgb x, QRgb y, double t) {
    // Halfway between 0 and 255 is 127.5, which rounds to 128. A t outside 0..1 overshoots, and
    // channel() cuts the result to 0..255.
    const auto mix = [t](int a, int b) { return channel(a + (b - a) * t); };
    return qRgba(mix(qRed(x), qRed(y)), mix(qGreen(x), qGreen(y)), mix(qBlue(x), qBlue(y)),
                 mix(qAlpha(x), qAlpha(y)));
}

double luminance(QRgb colour) {
    return 0.2126 * linear(qRed(colour)) + 0.7152 * linear(qGreen(colour)) + 0.0722 * linear(qBlue(colour));
}

QRgb on(QRgb colour) {
    // For greys the switch lies between 187, about 0.497 and white text, and 188, about 0.503 and
    // black text.
    return luminance(colour) > 0.5 ? kBlack : kWhite;
}

QRgb withOpacity(QRgb colour, double opacity) {
    if (opacity >= 0.999) {
        return colour;
    }
    return qRgba(qRed(colour), qGreen(colour), qBlue(colour), channel(std::clamp(opacity, 0.0, 1.0) * 255.0));
}

Hsl Hsl::of(QRgb colour) {
    const double r = qRed(colour) / 255.0;
    const double g = qGreen(colour) / 255.0;
    const double b = qBlue(colour) / 255.0;
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    const double delta = max - min;
    Hsl hsl;
    hsl.alpha = qAlpha(colour) / 255.0;
    hsl.lightness = (max + min) / 2;
    if (delta > 0) {
        double sector = 0;
        if (max == r) {
            // With red strongest and blue above green this is negative: 255, 0, 128 gives about
            // -0.5, shifted to 5.5, a hue near 330.
            sector = std::fmod((g - b) / delta, 6.0);
            if (sector < 0) {
                sector += 6;
            }
        } else if (max == g) {
            sector = (b - r) / delta + 2;
        } else {
            sector = (r - g) / delta + 4;
        }
        hsl.hue = 60 * sector;
    }
    hsl.saturation = hsl.lightness >= 1.0 ? 0.0 : std::clamp(delta / (1 - std::abs(2 * hsl.lightness - 1)), 0.0, 1.0);
    return hsl;
}

QRgb Hsl::toArgb() const {
    // Hue 30 at full saturation and lightness 0.5 gives chroma 1, second 0.5 and match 0, hence
    // 255, 128, 0. A hue of 360 lands in the last branch with second 0, the same red as hue 0.
    const double chroma = (1 - std::abs(2 * lightness - 1)) * saturation;
    const double sector = hue / 60;
    const double second = chroma * (1 - std::abs(std::fmod(sector, 2.0) - 1));
    const double match = lightness - chroma / 2;
    double r = 0;
    double g = 0;
    double b = 0;
    if (sector < 1) {
        r = chroma;
        g = second;
    } else if (sector < 2) {
        r = second;
        g = chroma;
    } else if (sector < 3) {
        g = chroma;
        b = second;
    } else if (sector < 4) {
        g = second;
        b = chroma;
    } else if (sector < 5) {
        r = second;
        b = chroma;
    } else {
        r = chroma;
        b = second;
    }
    return qRgba(channel((r + match) * 255), channel((g + match) * 255), channel((b + match) * 255),
                 channel(alpha * 255));
}

QRgb Hsl::at(double newLightness, double newSaturation) const {
    Hsl out = *this;
    out.lightness = std::clamp(newLightness, 0.0, 1.0);
    out.saturation = std::clamp(newSaturation, 0.0, 1.0);
    return out.toArgb();
}

} // namespace tazu::argb
