#include "app/data/media_format.h"

#include <cmath>
#include <limits>

namespace tazu {

namespace {

constexpr qint64 kKib = 1024;
constexpr int kMibShift = 20;
constexpr int kGibShift = 30;

// bytes / 2^shift in units of 1/scale, an exact half rounding up; split so
// that no product overflows.
qint64 scaledRounded(qint64 bytes, int shift, qint64 scale) {
    const qint64 whole = bytes >> shift;
    const qint64 rest = bytes & ((qint64(1) << shift) - 1);
    return whole * scale + ((rest * scale * 2 + (qint64(1) << shift)) >> (shift + 1));
}

QString withDecimals(qint64 units, int decimals) {
    qint64 divisor = 1;
    for (int i = 0; i < decimals; ++i) {
        divisor *= 10;
    }
    return QStringLiteral("%1.%2").arg(units / divisor).arg(units % divisor, decimals, 10, QLatin1Char('0'));
}

} // namespace

QString formatBytes(qint64 bytes) {
    if (bytes < kKib) {
        return QStringLiteral("%1 Б").arg(bytes);
    }
    if (bytes < (qint64(1) << kMibShift)) {
        if (bytes < 10 * kKib) {
            return withDecimals(scaledRounded(bytes, 10, 10), 1) + QStringLiteral(" КБ");
        }
        return QStringLiteral("%1 КБ").arg(scaledRounded(bytes, 10, 1));
    }
    if (bytes >= (qint64(1) << kGibShift)) {
        return withDecimals(scaledRounded(bytes, kGibShift, 100), 2) + QStringLiteral(" ГБ");
    }
    return withDecimals(scaledRounded(bytes, kMibShift, 10), 1) + QStringLiteral(" МБ");
}

QString formatDuration(double seconds) {
    // Hostile or broken values (negative, NaN, huge) show as 0:00 rather than overflow.
    constexpr double kMax = 1e15;
    const qint64 total = (std::isfinite(seconds) && seconds > 0) ? std::llround(std::min(seconds, kMax)) : 0;
    return QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
}

} // namespace tazu
