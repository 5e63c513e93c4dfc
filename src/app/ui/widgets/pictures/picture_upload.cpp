/*
 * Uploads an avatar's parts one after the other under a single progress, and makes the square
 * still for a moving picture. The animated upload begins only when the still's has succeeded, so a
 * failed still ends the whole task.
 */
#include "app/ui/widgets/pictures/picture_upload.h"

#include "app/media/media_service.h"
#include "app/ui/widgets/pictures/square_jpeg.h"

namespace tazu {

PictureHooks desktopPictureHooks() {
    return PictureHooks{desktopPicturePicker(), VideoFrameTimings()};
}

QCoro::Task<AvatarIds> uploadAvatarParts(MediaService &media, QByteArray still, std::optional<QByteArray> animated,
                                         std::function<void(double)> onProgress) {
    // Alone, the still takes the whole scale; otherwise it ends at 0.12. `onProgress` is called
    // without a check, so it must not be empty.
    const double weight = animated ? kStillWeight : 1.0;
    MediaService::OnProgress stillProgress = [onProgress, weight](double p) { onProgress(p * weight); };
    auto uploadingStill = media.uploadPublic(std::move(still), stillProgress);
    AvatarIds ids;
    ids.avatar = co_await std::move(uploadingStill);
    if (animated) {
        // Fills the rest of the scale: half of this upload reports 0.12 + 0.5 * 0.88 = 0.56.
        MediaService::OnProgress animProgress = [onProgress, weight](double p) { onProgress(weight + p * (1 - weight)); };
        auto uploadingAnim = media.uploadPublic(std::move(*animated), animProgress);
        ids.avatarAnim = co_await std::move(uploadingAnim);
    }
    co_return ids;
}

QCoro::Task<std::optional<QByteArray>> motionStill(MpvLoader &mpv, PickedPicture picked, VideoFrameTimings timings) {
    std::optional<QByteArray> source;
    if (picked.kind == PictureKind::gif) {
        source = picked.bytes;
    } else {
        auto taking = videoFrame(mpv, picked.bytes, timings);
        source = co_await std::move(taking);
    }
    // A video that showed no frame ends here with none.
    if (!source) {
        co_return std::nullopt;
    }
    auto squaring = squareJpeg(std::move(*source), std::nullopt, kMotionStillSide);
    co_return co_await std::move(squaring);
}

} // namespace tazu
