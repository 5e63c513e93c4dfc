/*
 * Turns encoded picture bytes into a square JPEG in three awaited stages: decode, crop and scale
 * on a worker, then pass the result as PNG to photo preparation.
 */
#include "app/ui/widgets/pictures/square_jpeg.h"

#include "app/media/image_tools.h"
#include "util/error.h"
#include "util/on_worker.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

namespace tazu {

namespace {

const QString kPngMime = QStringLiteral("image/png");

QByteArray drawSquare(const QImage &image, const QRectF &source, int side) {
    QImage square(side, side, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    {
        // The painter must end before the image is saved, hence the inner scope.
        QPainter painter(&square);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, side, side), image, source);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!square.save(&buffer, "png")) {
        throw FormatError(QStringLiteral("Не удалось сжать картинку"));
    }
    return png;
}

} // namespace

QCoro::Task<QByteArray> squareJpeg(QByteArray bytes, std::optional<QRectF> crop, int side) {
    QImage image = co_await ImageTools::decodeOwn(std::move(bytes));
    const double shorter = std::min(image.width(), image.height());
    // Without a crop, an 800 × 600 image gives shorter = 600 and the source square (100, 0, 600,
    // 600).
    const QRectF source = crop ? *crop
                               : QRectF((image.width() - shorter) / 2, (image.height() - shorter) / 2, shorter, shorter);
    // The source is worked out first because the image is moved away here; the lambda then owns
    // all it needs on the worker.
    auto draw = [image = std::move(image), source, side] { return drawSquare(image, source, side); };
    auto drawing = onWorker<QByteArray>(std::move(draw));
    QByteArray png = co_await std::move(drawing);
    auto preparing = ImageTools::preparePhoto(std::move(png), kPngMime);
    const PreparedPhoto photo = co_await std::move(preparing);
    co_return photo.bytes;
}

} // namespace tazu
