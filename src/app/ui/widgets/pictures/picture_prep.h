#pragma once

#include "app/ui/widgets/pictures/picked_picture.h"
#include "app/ui/widgets/pictures/video_frame.h"

#include <QCoroTask>

#include <optional>

namespace tazu {

class MpvLoader;

// What the picture actions ask of the desktop; tests put their own in.
struct PictureHooks {
    PicturePicker picker;
    VideoFrameTimings timings;
};

[[nodiscard]] PictureHooks desktopPictureHooks();

// The side of the still made from a GIF or a video.
constexpr int kMotionStillSide = 320;

// The square still of a picked GIF or video: from the GIF itself or the
// video's first frame; none when the video shows no frame.
[[nodiscard]] QCoro::Task<std::optional<QByteArray>> motionStill(MpvLoader &mpv, PickedPicture picked,
                                                                 VideoFrameTimings timings);

} // namespace tazu
