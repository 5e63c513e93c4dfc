#include "app/media/image_tools.h"

#include "util/error.h"
#include "util/on_worker.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace tazu {

namespace {

const QString kUnreadable = QStringLiteral("Не удалось прочитать картинку");
const QString kTooLarge = QStringLiteral("слишком большая картинка");
const QString kJpegMime = QStringLiteral("image/jpeg");
const QString kGifMime = QStringLiteral("image/gif");

constexpr qint64 kMiB = 1 << 20;
// Qt's own allocation limit for one decode; pictures from peers stay within it.
constexpr qint64 kDefaultLimit = 128 * kMiB;
// The user's own pictures may take what the largest high-quality photo needs.
constexpr qint64 kOwnLimit = qint64{ImageTools::kHighBound} * ImageTools::kHighBound * 4;

enum class Source { own, peer };

bool startsWithGif(const QByteArray &bytes) {
    return bytes.startsWith("GIF");
}

// The size to ask the decoder for: the longest side brought down to `bound`,
// each side rounded half away from zero and never below 1 px.
QSize targetSize(QSize stored, int bound, bool *downscaled) {
    const int longest = std::max(stored.width(), stored.height());
    *downscaled = bound < longest;
    if (!*downscaled) {
        return stored;
    }
    const double ratio = static_cast<double>(bound) / longest;
    const auto side = [ratio](int length) {
        return std::max(1, static_cast<int>(std::lround(length * ratio)));
    };
    return {side(stored.width()), side(stored.height())};
}

// Bytes of a decoded image of `size` in `format`, laid out as QImage lays it out.
qint64 imageBytes(QSize size, QImage::Format format) {
    const qint64 depth = format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
    const qint64 bytesPerLine = ((size.width() * depth + 31) / 32) * 4;
    return bytesPerLine * size.height();
}

// Raises Qt's process-wide allocation limit for one decode of the user's own
// picture and puts it back afterwards. Such decodes run one at a time, so
// each restores the limit it found.
class RaisedAllocationLimit final {
public:
    explicit RaisedAllocationLimit(qint64 bytes) : _lock(mutex()), _previous(QImageReader::allocationLimit()) {
        const auto megabytes = static_cast<int>((bytes + kMiB - 1) / kMiB);
        if (_previous != 0 && megabytes > _previous) {
            QImageReader::setAllocationLimit(megabytes);
        }
    }
    ~RaisedAllocationLimit() { QImageReader::setAllocationLimit(_previous); }
    RaisedAllocationLimit(const RaisedAllocationLimit &) = delete;
    RaisedAllocationLimit &operator=(const RaisedAllocationLimit &) = delete;

private:
    static std::mutex &mutex() {
        static std::mutex shared;
        return shared;
    }

    std::lock_guard<std::mutex> _lock;
    int _previous;
};

FormatError unreadable(const QString &why) {
    return FormatError(kUnreadable + QStringLiteral(": ") + why);
}

// Runs on a worker: the first frame, decoded straight to the bounded size.
BoundedImage decodeNow(const QByteArray &bytes, int bound, Source source) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The target is measured on the stored size; the turn comes after it.
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty()) {
        throw unreadable(reader.errorString());
    }
    BoundedImage out;
    const QSize target = targetSize(stored, bound, &out.downscaled);
    if (out.downscaled) {
        reader.setScaledSize(target);
    }
    const qint64 needed = imageBytes(target, reader.imageFormat());
    if (needed > (source == Source::own ? kOwnLimit : kDefaultLimit)) {
        throw unreadable(kTooLarge);
    }
    bool read = false;
    if (needed > kDefaultLimit) {
        RaisedAllocationLimit raised(needed);
        read = reader.read(&out.image);
    } else {
        read = reader.read(&out.image);
    }
    if (!read) {
        throw unreadable(reader.errorString());
    }
    return out;
}

QByteArray encodeJpegNow(const QImage &image, int quality) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image)) {
        throw FormatError(QStringLiteral("Не удалось сжать картинку: ") + writer.errorString());
    }
    return out;
}

QCoro::Task<BoundedImage> decode(QByteArray bytes, int bound, Source source) {
    auto job = [bytes = std::move(bytes), bound, source] { return decodeNow(bytes, bound, source); };
    auto decoding = onWorker<BoundedImage>(std::move(job));
    co_return co_await std::move(decoding);
}

// The worker gets its own reference to the pixels; nobody writes to them.
QCoro::Task<QByteArray> jpeg(QImage image, int quality) {
    auto job = [image = std::move(image), quality] { return encodeJpegNow(image, quality); };
    auto encoding = onWorker<QByteArray>(std::move(job));
    co_return co_await std::move(encoding);
}

QCoro::Task<QByteArray> preview(QByteArray bytes) {
    const BoundedImage small = co_await decode(std::move(bytes), ImageTools::kPreviewBound, Source::own);
    co_return co_await jpeg(small.image, ImageTools::kPreviewQuality);
}

} // namespace

QCoro::Task<PreparedPhoto> ImageTools::preparePhoto(QByteArray bytes, QString mime, bool highQuality) {
    const bool gif = mime == kGifMime || startsWithGif(bytes);
    const BoundedImage full = co_await decode(bytes, highQuality ? kHighBound : kNormalBound, Source::own);
    PreparedPhoto out;
    out.width = full.image.width();
    out.height = full.image.height();
    out.thumb = co_await preview(bytes);
    if (gif) {
        out.bytes = bytes;
        out.mime = kGifMime;
        co_return out;
    }
    QByteArray encoded = co_await jpeg(full.image, highQuality ? kHighQuality : kNormalQuality);
    // A JPEG that re-encoding would not shrink and that needed no scaling goes as it is.
    const bool keep = !highQuality && mime == kJpegMime && encoded.size() >= bytes.size() && !full.downscaled;
    out.bytes = keep ? bytes : encoded;
    out.mime = kJpegMime;
    co_return out;
}

QCoro::Task<std::optional<QByteArray>> ImageTools::thumbFromImage(QByteArray bytes) {
    try {
        co_return co_await preview(std::move(bytes));
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<BoundedImage> ImageTools::decodeBounded(QByteArray bytes, int bound) {
    co_return co_await decode(std::move(bytes), bound, Source::peer);
}

QCoro::Task<QImage> ImageTools::decodeOwn(QByteArray bytes) {
    const BoundedImage full = co_await decode(std::move(bytes), std::numeric_limits<int>::max(), Source::own);
    co_return full.image;
}

BoundedImage ImageTools::decodeBoundedNow(const QByteArray &bytes, int bound) {
    return decodeNow(bytes, bound, Source::peer);
}

} // namespace tazu
