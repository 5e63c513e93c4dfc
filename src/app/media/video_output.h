#pragma once

#include <QImage>
#include <QSize>

#include <functional>

struct mpv_handle;
struct mpv_render_context;

namespace tazu {

// Draws a player's frames with libmpv's software renderer. It is the one
// place that calls libmpv through the shim (libtazu_mpv): the render context
// and the few calls around it, so the program links the shim and never
// libmpv itself.
class VideoOutput final {
public:
    // Runs on libmpv's threads whenever a new frame can be drawn.
    using Wake = std::function<void()>;

    // Before the handle is initialised: chooses the render API as output;
    // false when the shim found no libmpv to take the choice.
    [[nodiscard]] static bool prepare(mpv_handle *handle);
    // After it is initialised. Without a render context (libmpv missing from
    // the shim's view) no frame is ever drawn.
    VideoOutput(mpv_handle *handle, Wake wake);
    ~VideoOutput();
    VideoOutput(const VideoOutput &) = delete;
    VideoOutput &operator=(const VideoOutput &) = delete;

    // The current frame drawn into a picture of `size`; a null picture when
    // there is nothing to draw.
    [[nodiscard]] QImage render(const QSize &size);
    // The display size of the video; invalid before it is known.
    [[nodiscard]] QSize videoSize() const;

private:
    static void _onUpdate(void *self);

    mpv_handle *_handle;
    mpv_render_context *_context = nullptr;
    Wake _wake;
};

} // namespace tazu
