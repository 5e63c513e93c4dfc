/*
 * Converts between sRGB and hue, chroma and tone, where hue and chroma come from the CAM16 colour
 * model and tone is CIE L*. Hct::of runs the model forward. Hct::toArgb has no closed formula, so
 * it searches for the lightness whose luminance matches the tone and reduces the chroma when sRGB
 * cannot hold the colour. Both directions use the one set of viewing conditions, and a change to a
 * formula in one needs its inverse changed in the other.
 */
#include "app/look/hct.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>

namespace tazu {

namespace {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

// Linear sRGB (0..100) to CIE XYZ with the D65 white, and back.
constexpr Mat3 kSrgbToXyz = {{{0.41233895, 0.35762064, 0.18051042},
                              {0.2126, 0.7152, 0.0722},
                              {0.01932141, 0.11916382, 0.95034478}}};
constexpr Mat3 kXyzToSrgb = {{{3.2413774792388685, -1.5376652402851851, -0.49885366846268053},
                              {-0.9691452513005321, 1.8758853451067872, 0.04156585616912061},
                              {0.05562093689691305, -0.20395524564742123, 1.0571799111220335}}};
// The CAT16 chromatic adaptation matrix and its inverse.
constexpr Mat3 kCat16 = {{{0.401288, 0.650173, -0.051461},
                          {-0.250268, 1.204414, 0.045854},
                          {-0.002079, 0.048952, 0.953127}}};
constexpr Mat3 kCat16Inverse = {{{1.8620678, -1.0112547, 0.14918678},
                                 {0.38752654, 0.62144744, -0.00897398},
                                 {-0.01584150, -0.03412294, 1.0499644}}};
constexpr Vec3 kWhiteXyz = {95.047, 100.0, 108.883};

// Linear channels may overshoot 100 by this much from the inverse model's
// rounding and still count as inside sRGB.
constexpr double kGamutSlack = 0.01;

Vec3 multiply(const Mat3 &m, const Vec3 &v) {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

double degrees(double radians) {
    return radians * 180.0 / std::numbers::pi;
}

double radians(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

// Brings an angle into one positive turn; fmod keeps the sign of its input, so -90 stays -90 and
// then becomes 270.
double sanitizeDegrees(double degrees) {
    const double d = std::fmod(degrees, 360.0);
    return d < 0 ? d + 360.0 : d;
}

// The cube root gives way to a straight line near black. The pieces meet at e, where kappa * e is
// 8 and both give 24/116 = 6/29, so the curve has no jump.
double labF(double t) {
    constexpr double e = 216.0 / 24389.0;
    constexpr double kappa = 24389.0 / 27.0;
    return t > e ? std::cbrt(t) : (kappa * t + 16) / 116;
}

double labInvF(double ft) {
    constexpr double e = 216.0 / 24389.0;
    constexpr double kappa = 24389.0 / 27.0;
    const double cube = ft * ft * ft;
    return cube > e ? cube : (116 * ft - 16) / kappa;
}

// Tone 50 gives a luminance of about 18.42 on the 0..100 scale; lstarFromY is the inverse.
double yFromLstar(double lstar) {
    return 100.0 * labInvF((lstar + 16.0) / 116.0);
}

double lstarFromY(double y) {
    return 116.0 * labF(y / 100.0) - 16.0;
}

// An sRGB channel (0..255) as a linear value 0..100.
double linearized(int channel) {
    // The linear part covers channels up to 10, since 10/255 is about 0.0392 and 11/255 about
    // 0.0431. Channel 255 gives exactly 100.
    const double c = channel / 255.0;
    return (c <= 0.040449936 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4)) * 100.0;
}

// A linear value 0..100 as an sRGB channel, rounded and clamped.
int delinearized(double linear) {
    const double c = linear / 100.0;
    const double encoded = c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
    return static_cast<int>(std::clamp(std::lround(encoded * 255.0), 0L, 255L));
}

QRgb argbFromLinear(const Vec3 &linear) {
    return qRgb(delinearized(linear[0]), delinearized(linear[1]), delinearized(linear[2]));
}

// Tone 50 becomes channel 119. A tone outside 0..100 ends at black or white through the clamp in
// delinearized.
QRgb greyOfTone(double tone) {
    const int c = delinearized(yFromLstar(tone));
    return qRgb(c, c, c);
}

// The constants of the viewing conditions, derived once.
struct Viewing final {
    double n = 0;
    double aw = 0;
    double nbb = 0;
    double ncb = 0;
    double c = 0;
    double nc = 0;
    Vec3 rgbD{};
    double fl = 0;
    double flRoot = 0;
    double z = 0;

    Viewing() {
        const double adaptingLuminance = 200.0 / std::numbers::pi * yFromLstar(50.0) / 100.0;
        const double backgroundY = yFromLstar(50.0);
        constexpr double surround = 2.0;
        const Vec3 white = multiply(kCat16, kWhiteXyz);
        // A surround of 2.0 makes f equal 1.0, which selects the first branch below and gives c =
        // 0.69 and nc = 1.
        const double f = 0.8 + surround / 10.0;
        c = f >= 0.9 ? 0.59 + (0.69 - 0.59) * ((f - 0.9) * 10.0) : 0.525 + (0.59 - 0.525) * ((f - 0.8) * 10.0);
        nc = f;
        const double d =
            std::clamp(f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0)), 0.0, 1.0);
        // d, about 0.845 here, is the degree of adaptation: at 1 each cone response would be
        // scaled so that white becomes 100, at 0 it would be left alone.
        for (int i = 0; i < 3; ++i) {
            rgbD[i] = d * (100.0 / white[i]) + 1.0 - d;
        }
        const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
        const double k4 = k * k * k * k;
        const double k4f = 1.0 - k4;
        fl = k4 * adaptingLuminance + 0.1 * k4f * k4f * std::cbrt(5.0 * adaptingLuminance);
        flRoot = std::pow(fl, 0.25);
        n = backgroundY / kWhiteXyz[1];
        z = 1.48 + std::sqrt(n);
        nbb = 0.725 / std::pow(n, 0.2);
        ncb = nbb;
        Vec3 adapted{};
        for (int i = 0; i < 3; ++i) {
            const double factor = std::pow(fl * rgbD[i] * white[i] / 100.0, 0.42);
            adapted[i] = 400.0 * factor / (factor + 27.13);
        }
        // Hct::of weights its adapted responses the same way before dividing by aw, so white comes
        // out with a lightness of about 100.
        aw = (2.0 * adapted[0] + adapted[1] + 0.05 * adapted[2]) * nbb;
    }
};

const Viewing &viewing() {
    static const Viewing conditions;
    return conditions;
}

// Linear sRGB of the CAM16 colour with lightness j, chroma and hue; it may lie
// outside 0..100.
Vec3 linearFromCam(double j, double chroma, double hueRadians) {
    const Viewing &vc = viewing();
    // The guard avoids dividing by zero at j = 0; a zero alpha then makes t, a and b zero as well.
    const double alpha = (chroma == 0.0 || j == 0.0) ? 0.0 : chroma / std::sqrt(j / 100.0);
    const double t = std::pow(alpha / std::pow(1.64 - std::pow(0.29, vc.n), 0.73), 1.0 / 0.9);
    const double eHue = 0.25 * (std::cos(hueRadians + 2.0) + 3.8);
    const double ac = vc.aw * std::pow(j / 100.0, 1.0 / vc.c / vc.z);
    const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
    const double p2 = ac / vc.nbb;
    const double hSin = std::sin(hueRadians);
    const double hCos = std::cos(hueRadians);
    // Solves the chroma equation of Hct::of for the length of the (a, b) vector, whose direction
    // is already known from the hue.
    const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11.0 * t * hCos + 108.0 * t * hSin);
    const double a = gamma * hCos;
    const double b = gamma * hSin;
    const Vec3 compressed = {(460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0,
                             (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0,
                             (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0};
    Vec3 cone{};
    for (int i = 0; i < 3; ++i) {
        const double x = std::abs(compressed[i]);
        // Inverts 400 * f / (f + 27.13); a response of 200 gives back 27.13. Above 400 the
        // quotient turns negative, and the clamp to zero keeps the fractional power from producing
        // NaN. The sign is put back afterwards.
        const double base = std::max(0.0, 27.13 * x / (400.0 - x));
        cone[i] = std::copysign(100.0 / vc.fl * std::pow(base, 1.0 / 0.42), compressed[i]) / vc.rgbD[i];
    }
    return multiply(kXyzToSrgb, multiply(kCat16Inverse, cone));
}

double relativeY(const Vec3 &linear) {
    return kSrgbToXyz[1][0] * linear[0] + kSrgbToXyz[1][1] * linear[1] + kSrgbToXyz[1][2] * linear[2];
}

// The slack applies to the upper end only; a channel below zero is rejected outright.
bool inGamut(const Vec3 &linear) {
    return std::ranges::all_of(linear, [](double c) { return c >= 0.0 && c <= 100.0 + kGamutSlack; });
}

// The colour of this hue and chroma whose relative luminance is y, found by
// Newton's method on the lightness J; none when it falls outside sRGB.
std::optional<Vec3> solveForY(double hueRadians, double chroma, double y) {
    // This is just a starting guess: a luminance of 18.42 starts at about 47.2. The caller handles
    // tones near zero itself, since a luminance of 0 cannot be solved here.
    double j = std::sqrt(y) * 11.0;
    for (int round = 0; round < 32; ++round) {
        const Vec3 linear = linearFromCam(j, chroma, hueRadians);
        const double fy = relativeY(linear);
        if (fy <= 0) {
            return std::nullopt;
        }
        // The gamut is tested only once the luminance matches, because earlier rounds may pass
        // through colours outside sRGB on the way to a valid one.
        if (std::abs(fy - y) < 1e-7) {
            if (!inGamut(linear)) {
                return std::nullopt;
            }
            return linear;
        }
        // Y grows about as J squared.
        j -= (fy - y) * j / (2.0 * fy);
        if (!std::isfinite(j) || j <= 0) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace

Hct Hct::of(QRgb colour) {
    const Viewing &vc = viewing();
    // The alpha channel is ignored here, and colours made by toArgb are opaque.
    const Vec3 linear = {linearized(qRed(colour)), linearized(qGreen(colour)), linearized(qBlue(colour))};
    const Vec3 xyz = multiply(kSrgbToXyz, linear);
    const Vec3 cone = multiply(kCat16, xyz);
    Vec3 adapted{};
    for (int i = 0; i < 3; ++i) {
        const double d = vc.rgbD[i] * cone[i];
        const double factor = std::pow(vc.fl * std::abs(d) / 100.0, 0.42);
        adapted[i] = std::copysign(400.0 * factor / (factor + 27.13), d);
    }
    const double a = (11.0 * adapted[0] - 12.0 * adapted[1] + adapted[2]) / 11.0;
    const double b = (adapted[0] + adapted[1] - 2.0 * adapted[2]) / 9.0;
    const double u = (20.0 * adapted[0] + 20.0 * adapted[1] + 21.0 * adapted[2]) / 20.0;
    const double p2 = (40.0 * adapted[0] + 20.0 * adapted[1] + adapted[2]) / 20.0;
    const double hue = sanitizeDegrees(degrees(std::atan2(b, a)));
    const double ac = p2 * vc.nbb;
    const double j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);
    // The full turn added to small hues does not change the cosine, so linearFromCam can use the
    // hue without this shift.
    const double huePrime = hue < 20.14 ? hue + 360.0 : hue;
    const double eHue = 0.25 * (std::cos(radians(huePrime) + 2.0) + 3.8);
    const double p1 = 50000.0 / 13.0 * eHue * vc.nc * vc.ncb;
    // The 0.305 keeps the divisor above zero for black, where a, b and u are all zero and the
    // chroma therefore becomes zero.
    const double t = p1 * std::hypot(a, b) / (u + 0.305);
    const double alpha = std::pow(t, 0.9) * std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
    // Tone comes from the luminance and not from j, which is why toArgb has to search for a
    // matching j.
    return Hct{hue, alpha * std::sqrt(j / 100.0), lstarFromY(xyz[1])};
}

QRgb Hct::toArgb(double hue, double chroma, double tone) {
    // Without chroma the hue has no effect, and at either end of the tone scale only black or
    // white fits, so the search is skipped.
    if (chroma < 0.0001 || tone < 0.0001 || tone > 99.9999) {
        return greyOfTone(tone);
    }
    const double hueRadians = radians(sanitizeDegrees(hue));
    const double y = yFromLstar(tone);
    if (const auto exact = solveForY(hueRadians, chroma, y)) {
        return argbFromLinear(*exact);
    }
    // Out of sRGB: the edge of the gamut along this hue at this tone, where
    // the chroma is highest, found by bisection on the chroma.
    double inside = 0.0;
    // The requested chroma has just failed, so it is the upper bound. Forty halvings narrow a
    // chroma of 84 to far less than one channel step.
    double outside = chroma;
    QRgb best = greyOfTone(tone);
    for (int round = 0; round < 40; ++round) {
        const double middle = (inside + outside) / 2.0;
        if (const auto found = solveForY(hueRadians, middle, y)) {
            inside = middle;
            // Only solved colours are stored, so the result stays inside sRGB; if no chroma tried
            // can be solved, the grey of the same tone remains.
            best = argbFromLinear(*found);
        } else {
            outside = middle;
        }
    }
    return best;
}

} // namespace tazu
