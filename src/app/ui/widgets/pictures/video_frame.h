#pragma once

#include <QByteArray>
#include <QCoroTask>

#include <chrono>
#include <optional>

namespace tazu {

class MpvLoader;

struct VideoFrameTimings {
    // How long a video may take to show its first frame.
    std::chrono::milliseconds firstFrame = std::chrono::seconds(10);
};

// The first frame of a video at the video's own size, as PNG bytes; none
// (and a printed reason) when the player fails, is missing or no frame comes
// in time. The muted player lives only for this call.
[[nodiscard]] QCoro::Task<std::optional<QByteArray>> videoFrame(MpvLoader &mpv, QByteArray bytes,
                                                                VideoFrameTimings timings = VideoFrameTimings());

} // namespace tazu
