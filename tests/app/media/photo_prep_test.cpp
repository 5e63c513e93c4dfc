// Photos prepared from real pictures made by the test: bounded decoding,
// JPEG re-encoding, previews, GIFs kept as they are, EXIF turns and the
// decoder's allocation limit.

#include "app/data/qstring_print.h"
#include "app/media/image_tools.h"
#include "support/run_sync.h"
#include "support/test_media.h"
#include "util/error.h"

#include <QImageReader>

#include <gtest/gtest.h>

#include <functional>

namespace tazu::test {
namespace {

QSize sizeOf(const QByteArray &bytes) {
    QImage image;
    EXPECT_TRUE(image.loadFromData(bytes));
    return image.size();
}

bool isJpeg(const QByteArray &bytes) {
    return bytes.startsWith("\xFF\xD8");
}

// A JPEG of noise saved at a low quality: re-encoding it at 85 gives more bytes.
QByteArray coarseJpeg(int width, int height) {
    return encodePicture(patternImage(width, height, 7), "jpeg", 40);
}

enum class Outcome { newJpeg, kept };

struct PhotoCase {
    const char *what;
    std::function<QByteArray()> make;
    QString mime;
    bool highQuality;
    QSize size;
    QString answerMime;
    Outcome outcome;
    QSize preview;
};

TEST(PhotoPrep, PreparesEachKindOfPicture) {
    const QString jpeg = QStringLiteral("image/jpeg");
    const QString gif = QStringLiteral("image/gif");
    const PhotoCase cases[] = {
        {"4000x3000 PNG scaled to the normal bound", [] { return encodePicture(patternImage(4000, 3000), "png"); },
         QStringLiteral("image/png"), false, {2048, 1536}, jpeg, Outcome::newJpeg, {48, 36}},
        {"JPEG that would grow is kept", [] { return coarseJpeg(1000, 800); }, jpeg, false, {1000, 800}, jpeg,
         Outcome::kept, {48, 38}},
        {"JPEG at high quality is re-encoded", [] { return coarseJpeg(1000, 800); }, jpeg, true, {1000, 800}, jpeg,
         Outcome::newJpeg, {48, 38}},
        {"3000x2000 JPEG scaled", [] { return encodePicture(patternImage(3000, 2000), "jpeg", 95); }, jpeg, false,
         {2048, 1365}, jpeg, Outcome::newJpeg, {48, 32}},
        {"exactly 2048 is not scaled", [] { return encodePicture(patternImage(2048, 1000), "bmp"); },
         QStringLiteral("image/bmp"), false, {2048, 1000}, jpeg, Outcome::newJpeg, {48, 23}},
        {"1x5000 strip keeps one pixel", [] { return encodePicture(patternImage(1, 5000), "png"); },
         QStringLiteral("image/png"), false, {1, 2048}, jpeg, Outcome::newJpeg, {1, 48}},
        {"WebP", [] { return encodePicture(patternImage(600, 400), "webp", 80); }, QStringLiteral("image/webp"), false,
         {600, 400}, jpeg, Outcome::newJpeg, {48, 32}},
        {"GIF bytes under another name", [] { return makeGif({320, 240}); }, QStringLiteral("image/png"), false,
         {320, 240}, gif, Outcome::kept, {48, 36}},
        {"GIF by its type", [] { return makeGif({320, 240}); }, gif, false, {320, 240}, gif, Outcome::kept, {48, 36}},
    };
    for (const PhotoCase &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray source = c.make();
        const PreparedPhoto photo = runSync(ImageTools::preparePhoto(source, c.mime, c.highQuality));
        EXPECT_EQ(photo.mime, c.answerMime);
        EXPECT_EQ(QSize(photo.width, photo.height), c.size);
        ASSERT_TRUE(isJpeg(photo.thumb));
        EXPECT_EQ(sizeOf(photo.thumb), c.preview);
        if (c.outcome == Outcome::kept) {
            EXPECT_EQ(photo.bytes, source);
        } else {
            ASSERT_TRUE(isJpeg(photo.bytes));
            EXPECT_NE(photo.bytes, source);
            EXPECT_EQ(sizeOf(photo.bytes), c.size);
        }
    }
}

TEST(PhotoPrep, KeptJpegWouldReallyGrowAndHighQualityUsesQuality94) {
    const QByteArray source = coarseJpeg(1000, 800);
    const QImage decoded = QImage::fromData(source);
    // The premise of keeping it: the normal re-encoding is not smaller.
    ASSERT_GE(encodePicture(decoded, "jpeg", ImageTools::kNormalQuality).size(), source.size());

    const PreparedPhoto kept = runSync(ImageTools::preparePhoto(source, QStringLiteral("image/jpeg")));
    EXPECT_EQ(kept.bytes, source);
    const PreparedPhoto high = runSync(ImageTools::preparePhoto(source, QStringLiteral("image/jpeg"), true));
    EXPECT_EQ(high.bytes, encodePicture(decoded, "jpeg", ImageTools::kHighQuality));
    // Under another type the same picture is always re-encoded.
    const PreparedPhoto unnamed = runSync(ImageTools::preparePhoto(source));
    EXPECT_EQ(unnamed.bytes, encodePicture(decoded, "jpeg", ImageTools::kNormalQuality));
}

TEST(PhotoPrep, UnreadablePicturesFailAndGiveNoPreview) {
    const QByteArray png = encodePicture(patternImage(64, 64), "png");
    const QByteArray inputs[] = {
        QByteArray("this is not a picture at all"),
        png.left(png.size() / 2),
        QByteArray(),
        // The start of a HEIC file: no decoder here reads it.
        QByteArray("\x00\x00\x00\x18" "ftypheic\x00\x00\x00\x00mif1heic", 24),
    };
    for (const QByteArray &input : inputs) {
        SCOPED_TRACE(input.left(12).toHex().toStdString());
        EXPECT_THROW(runSync(ImageTools::preparePhoto(input, QStringLiteral("image/png"))), FormatError);
        EXPECT_FALSE(runSync(ImageTools::thumbFromImage(input)).has_value());
    }
}

TEST(PhotoPrep, ThumbFromImageIsTheSmallPreview) {
    const auto thumb = runSync(ImageTools::thumbFromImage(encodePicture(patternImage(300, 600), "png")));
    ASSERT_TRUE(thumb.has_value());
    ASSERT_TRUE(isJpeg(*thumb));
    EXPECT_EQ(sizeOf(*thumb), QSize(24, 48));
}

TEST(PhotoPrep, ExifOrientationReportsTheTurnedSize) {
    const QByteArray small = withExifOrientation(encodePicture(patternImage(400, 300), "jpeg", 90), 6);
    const PreparedPhoto turned = runSync(ImageTools::preparePhoto(small, QStringLiteral("image/jpeg")));
    EXPECT_EQ(QSize(turned.width, turned.height), QSize(300, 400));

    // The bound applies to the stored size; the turn comes after it.
    const QByteArray large = withExifOrientation(encodePicture(patternImage(3000, 2000), "jpeg", 90), 6);
    const PreparedPhoto scaled = runSync(ImageTools::preparePhoto(large, QStringLiteral("image/jpeg")));
    EXPECT_EQ(QSize(scaled.width, scaled.height), QSize(1365, 2048));
    EXPECT_EQ(sizeOf(scaled.bytes), QSize(1365, 2048));
    EXPECT_EQ(sizeOf(scaled.thumb), QSize(32, 48));
}

TEST(PhotoPrep, OwnLargePictureRaisesTheLimitOnlyForItsDecode) {
    const int before = QImageReader::allocationLimit();
    ASSERT_EQ(before, 128);
    const QByteArray huge = encodePicture(patternImage(8000, 6000), "jpeg", 80);

    const PreparedPhoto photo = runSync(ImageTools::preparePhoto(huge, QStringLiteral("image/jpeg"), true));
    EXPECT_EQ(QSize(photo.width, photo.height), QSize(8000, 6000));
    ASSERT_TRUE(isJpeg(photo.bytes));
    EXPECT_EQ(QImageReader::allocationLimit(), before);

    // A peer's picture of that size is refused rather than taking the memory.
    EXPECT_THROW(runSync(ImageTools::decodeBounded(huge, ImageTools::kHighBound)), FormatError);
    EXPECT_EQ(QImageReader::allocationLimit(), before);
    const BoundedImage bounded = runSync(ImageTools::decodeBounded(huge, ImageTools::kNormalBound));
    EXPECT_EQ(bounded.image.size(), QSize(2048, 1536));
    EXPECT_TRUE(bounded.downscaled);
}

} // namespace
} // namespace tazu::test
