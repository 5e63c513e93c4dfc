#pragma once

#include "app/ui/widgets/pictures/picked_picture.h"
#include "app/ui/widgets/pictures/video_frame.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace tazu {

class MediaService;
class MpvLoader;

// What the picture actions ask of the desktop; tests put their own in.
struct PictureHooks {
    PicturePicker picker;
    VideoFrameTimings timings;
};

[[nodiscard]] PictureHooks desktopPictureHooks();

// The still's share of an avatar's upload progress when the animated part follows.
constexpr double kStillWeight = 0.12;
// The side of the still made from a GIF or a video.
constexpr int kMotionStillSide = 320;

struct AvatarIds {
    QString avatar;
    std::optional<QString> avatarAnim;
};

// Uploads the still, then the animated part when there is one, reporting
// the whole as one progress from 0 to 1.
[[nodiscard]] QCoro::Task<AvatarIds> uploadAvatarParts(MediaService &media, QByteArray still,
                                                       std::optional<QByteArray> animated,
                                                       std::function<void(double)> onProgress);

// The square still of a picked GIF or video: from the GIF itself or the
// video's first frame; none when the video shows no frame.
[[nodiscard]] QCoro::Task<std::optional<QByteArray>> motionStill(MpvLoader &mpv, PickedPicture picked,
                                                                 VideoFrameTimings timings);

} // namespace tazu
