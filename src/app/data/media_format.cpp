#include "app/data/media_format.h"

#include <array>
#include <cmath>
#include <limits>
#include <utility>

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

// Looked at in this order; the first suffix the name ends with wins.
constexpr std::array<std::pair<const char *, const char *>, 24> kMimeTable{{
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".png", "image/png"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".heic", "image/heic"},
    {".bmp", "image/bmp"},
    {".mp4", "video/mp4"},
    {".mov", "video/quicktime"},
    {".webm", "video/webm"},
    {".mkv", "video/x-matroska"},
    {".avi", "video/x-msvideo"},
    {".m4a", "audio/mp4"},
    {".mp3", "audio/mpeg"},
    {".ogg", "audio/ogg"},
    {".flac", "audio/flac"},
    {".wav", "audio/wav"},
    {".pdf", "application/pdf"},
    {".zip", "application/zip"},
    {".7z", "application/x-7z-compressed"},
    {".rar", "application/vnd.rar"},
    {".iso", "application/x-iso9660-image"},
    {".txt", "text/plain"},
    {".apk", "application/vnd.android.package-archive"},
}};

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

QString mimeForName(const QString &name) {
    const QString lower = name.toLower();
    for (const auto &[suffix, type] : kMimeTable) {
        if (lower.endsWith(QLatin1String(suffix))) {
            return QLatin1String(type);
        }
    }
    return QStringLiteral("application/octet-stream");
}

} // namespace tazu
