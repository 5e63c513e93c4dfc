/*
 * Uploads an avatar's still and optional animated part one after the other, mapping both onto a
 * single progress scale.
 */
#include "app/media/avatar_upload.h"

#include "app/media/media_service.h"

namespace tazu {

QCoro::Task<AvatarIds> uploadAvatarParts(MediaService &media, QByteArray still, std::optional<QByteArray> animated,
                                         std::function<void(double)> onProgress) {
    // With an animated part the still fills 0 to 0.12 and the animation the rest: half of it done
    // reports 0.12 + 0.5 * 0.88 = 0.56.
    const double weight = animated ? kStillWeight : 1.0;
    MediaService::OnProgress stillProgress = [onProgress, weight](double p) { onProgress(p * weight); };
    auto uploadingStill = media.uploadPublic(std::move(still), stillProgress);
    AvatarIds ids;
    ids.avatar = co_await std::move(uploadingStill);
    if (animated) {
        MediaService::OnProgress animProgress = [onProgress, weight](double p) { onProgress(weight + p * (1 - weight)); };
        auto uploadingAnim = media.uploadPublic(std::move(*animated), animProgress);
        ids.avatarAnim = co_await std::move(uploadingAnim);
    }
    co_return ids;
}

} // namespace tazu
