#include "app/ui/widgets/blur.h"

#include <QPainter>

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
    // In doubles: the square of a wide box overflows an int.
    const double w = lower;
    const double m = (12 * sigma * sigma - kPasses * w * w - 4 * kPasses * w - 3 * kPasses) / (-4 * w - 4);
    const int lowerCount = static_cast<int>(std::lround(m));
    std::array<int, kPasses> widths{};
    for (int i = 0; i < kPasses; ++i) {
        widths[i] = i < lowerCount ? lower : upper;
    }
    return widths;
}

// The rounded mean of `sum` over `width` pixels, by a multiply rather than
// a division: exact for sums up to 255 × width.
struct Mean final {
    explicit Mean(int width) : half(static_cast<quint64>(width / 2)), scale((quint64{1} << 32) / width + 1) {}
    [[nodiscard]] quint32 operator()(quint32 sum) const { return static_cast<quint32>(((sum + half) * scale) >> 32); }

    quint64 half;
    quint64 scale;
};

// One box pass along a row of `n` pixels into `to`, edges clamped.
void boxLine(const quint32 *from, quint32 *to, int n, int radius) {
    const Mean mean(2 * radius + 1);
    const auto at = [&](int i) { return from[std::clamp(i, 0, n - 1)]; };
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
            pixel |= mean(sum[c]) << (8 * c);
        }
        to[i] = pixel;
        add(at(i - radius), -1);
        add(at(i + radius + 1), 1);
    }
}

// One box pass down every column at once, from `from` into `to`, edges clamped.
void verticalPass(const quint32 *from, quint32 *to, int w, int h, qsizetype line, int radius) {
    const Mean mean(2 * radius + 1);
    std::vector<quint32> sums(static_cast<size_t>(w) * 4, 0);
    const auto add = [&](int y, int sign) {
        const quint32 *row = from + static_cast<qsizetype>(std::clamp(y, 0, h - 1)) * line;
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 4; ++c) {
                sums[static_cast<size_t>(x) * 4 + c] += static_cast<quint32>(sign) * ((row[x] >> (8 * c)) & 0xFF);
            }
        }
    };
    for (int k = -radius; k <= radius; ++k) {
        add(k, 1);
    }
    for (int y = 0; y < h; ++y) {
        quint32 *out = to + static_cast<qsizetype>(y) * line;
        for (int x = 0; x < w; ++x) {
            quint32 pixel = 0;
            for (int c = 0; c < 4; ++c) {
                pixel |= mean(sums[static_cast<size_t>(x) * 4 + c]) << (8 * c);
            }
            out[x] = pixel;
        }
        add(y - radius, -1);
        add(y + radius + 1, 1);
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
    std::vector<quint32> scratch(static_cast<size_t>(w));
    // The vertical passes go row by row into a second picture, which is
    // kinder to the cache than walking down columns.
    std::vector<quint32> other(static_cast<size_t>(line * h));
    auto *pixels = reinterpret_cast<quint32 *>(result.bits());
    quint32 *rows = other.data();
    for (const int width : boxWidths(sigma)) {
        const int radius = (width - 1) / 2;
        if (radius == 0) {
            continue;
        }
        for (int y = 0; y < h; ++y) {
            quint32 *row = pixels + y * line;
            boxLine(row, scratch.data(), w, radius);
            std::copy_n(scratch.data(), w, row);
        }
        verticalPass(pixels, rows, w, h, line, radius);
        std::swap(pixels, rows);
    }
    if (pixels != reinterpret_cast<quint32 *>(result.bits())) {
        for (int y = 0; y < h; ++y) {
            std::copy_n(pixels + y * line, w, reinterpret_cast<quint32 *>(result.scanLine(y)));
        }
    }
    return result;
}

void darken(QImage &image, double share) {
    if (share <= 0 || image.isNull()) {
        return;
    }
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(QRect(QPoint(0, 0), image.size() / image.devicePixelRatio()),
                     QColor(0, 0, 0, qRound(std::min(share, 1.0) * 255)));
}

} // namespace tazu
