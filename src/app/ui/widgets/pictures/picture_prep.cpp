/*
 * Supplies the desktop's picture hooks and makes a small square still from a moving picture. A GIF
 * goes to the squaring step as it is, while a video first has to give up a frame.
 */
#include "app/ui/widgets/pictures/picture_prep.h"

#include "app/ui/widgets/pictures/square_jpeg.h"

namespace tazu {

PictureHooks desktopPictureHooks() {
    return PictureHooks{desktopPicturePicker(), VideoFrameTimings()};
}

QCoro::Task<std::optional<QByteArray>> motionStill(MpvLoader &mpv, PickedPicture picked, VideoFrameTimings timings) {
    std::optional<QByteArray> source;
    if (picked.kind == PictureKind::gif) {
        source = picked.bytes;
    } else {
        auto taking = videoFrame(mpv, picked.bytes, timings);
        source = co_await std::move(taking);
    }
    if (!source) {
        // Without a frame there is nothing to square, and the caller gets none instead of an
        // error.
        co_return std::nullopt;
    }
    auto squaring = squareJpeg(std::move(*source), std::nullopt, kMotionStillSide);
    co_return co_await std::move(squaring);
}

} // namespace tazu
