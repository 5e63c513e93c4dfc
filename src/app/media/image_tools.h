#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QString>

#include <optional>

namespace tazu {

// What a photo message carries: the picture to send, its size and a tiny preview.
struct PreparedPhoto {
    // A new JPEG, the unchanged source JPEG or the unchanged GIF.
    QByteArray bytes;
    // The decoded picture's size, after any downscaling and EXIF turn.
    int width = 0;
    int height = 0;
    // JPEG preview, longest side at most 48 px.
    QByteArray thumb;
    // "image/jpeg" or "image/gif".
    QString mime;
};

// The first frame of a picture, decoded straight to a bounded size.
struct BoundedImage {
    QImage image;
    // The decoder was asked for a smaller size than the source's.
    bool downscaled = false;
};

// Turns picture files into photos to send. Decoding and JPEG encoding run on
// pooled workers, so large pictures never stall the event loop.
class ImageTools final {
public:
    static constexpr int kNormalBound = 2048;
    static constexpr int kHighBound = 8192;
    static constexpr int kNormalQuality = 85;
    static constexpr int kHighQuality = 94;
    static constexpr int kPreviewBound = 48;
    static constexpr int kPreviewQuality = 55;

    ImageTools() = delete;

    // Fails with a FormatError carrying the decoder's error when the picture
    // cannot be read. GIFs keep their bytes so that they stay animated.
    [[nodiscard]] static QCoro::Task<PreparedPhoto> preparePhoto(QByteArray bytes, QString mime = {},
                                                                 bool highQuality = false);
    // The 48-px preview; nothing on any failure.
    [[nodiscard]] static QCoro::Task<std::optional<QByteArray>> thumbFromImage(QByteArray bytes);
    // Decodes the first frame so that its longest stored side is at most
    // `bound`, turned by its EXIF orientation. For pictures from peers: never
    // takes more memory than the decoder's default allocation limit.
    [[nodiscard]] static QCoro::Task<BoundedImage> decodeBounded(QByteArray bytes, int bound);
    // The same on the calling thread, for a picture that must show in the
    // very frame it is asked for.
    [[nodiscard]] static BoundedImage decodeBoundedNow(const QByteArray &bytes, int bound);
    // The user's own picture at full size, off the event loop: its decode may
    // take more than the default allocation limit, up to what kHighBound needs.
    [[nodiscard]] static QCoro::Task<QImage> decodeOwn(QByteArray bytes);
};

} // namespace tazu
