#include "app/ui/widgets/blur.h"

#include <array>
#include <cmath>
#include <vector>

namespace tazu {

namespace {

constexpr int kPasses = 3;

// Widths of the boxes whose variances add up to sigma² as closely as odd
// widths allow.
std::array<int, kPasses> boxWidths(double sigma) {
    const double ideal = std::sqrt(12 * sigma * sigma / kPasses + 1);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0) {
        --lower;
    }
    const int upper = lower + 2;
    const double m = (12 * sigma * sigma - kPasses * lower * lower - 4 * kPasses * lower - 3 * kPasses) /
                     (-4.0 * lower - 4);
    const int lowerCount = static_cast<int>(std::lround(m));
    std::array<int, kPasses> widths{};
    for (int i = 0; i < kPasses; ++i) {
        widths[i] = i < lowerCount ? lower : upper;
    }
    return widths;
}

// One box pass along a line of `n` pixels `step` apart into `to`, edges clamped.
void boxLine(const quint32 *from, quint32 *to, int n, qsizetype step, int radius) {
    const int width = 2 * radius + 1;
    const auto at = [&](int i) { return from[static_cast<qsizetype>(std::clamp(i, 0, n - 1)) * step]; };
    std::array<quint32, 4> sum{};
    const auto add = [&sum](quint32 pixel, int sign) {
        for (int c = 0; c < 4; ++c) {
            sum[c] += static_cast<quint32>(sign) * ((pixel >> (8 * c)) & 0xFF);
        }
    };
    for (int k = -radius; k <= radius; ++k) {
        add(at(k), 1);
    }
    for (int i = 0; i < n; ++i) {
        quint32 pixel = 0;
        for (int c = 0; c < 4; ++c) {
            pixel |= ((sum[c] + width / 2) / width) << (8 * c);
        }
        to[i] = pixel;
        add(at(i - radius), -1);
        add(at(i + radius + 1), 1);
    }
}

} // namespace

QImage blurred(const QImage &image, double sigma) {
    QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (sigma <= 0 || result.isNull()) {
        return result;
    }
    const int w = result.width();
    const int h = result.height();
    const qsizetype line = result.bytesPerLine() / 4;
    std::vector<quint32> scratch(static_cast<size_t>(std::max(w, h)));
    auto *pixels = reinterpret_cast<quint32 *>(result.bits());
    for (const int width : boxWidths(sigma)) {
        const int radius = (width - 1) / 2;
        if (radius == 0) {
            continue;
        }
        for (int y = 0; y < h; ++y) {
            quint32 *row = pixels + y * line;
            boxLine(row, scratch.data(), w, 1, radius);
            std::copy_n(scratch.data(), w, row);
        }
        for (int x = 0; x < w; ++x) {
            quint32 *column = pixels + x;
            boxLine(column, scratch.data(), h, line, radius);
            for (int y = 0; y < h; ++y) {
                column[y * line] = scratch[static_cast<size_t>(y)];
            }
        }
    }
    return result;
}

} // namespace tazu
