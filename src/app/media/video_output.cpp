/*
 * Bridges libmpv's software renderer to QImage. The constructor creates a render context on the
 * player's handle and registers a callback that passes libmpv's updates on to the wake function;
 * the picture itself is pulled through render. videoSize reads a property of the handle and needs
 * no context. When the context can't be created it stays null, and both render and the destructor
 * test for that.
 */
#include "app/media/video_output.h"

#include <mpv/client.h>
#include <mpv/render.h>

namespace tazu {

namespace {

// QImage::Format_RGB32 in memory order on a little-endian machine.
constexpr char kPixelFormat[] = "bgr0";

// A node that is no map, a missing key and a value of another type all give 0, which videoSize
// turns into an invalid size.
qint64 nodeInt(const mpv_node &map, const char *key) {
    if (map.format != MPV_FORMAT_NODE_MAP) {
        return 0;
    }
    for (int i = 0; i < map.u.list->num; ++i) {
        const mpv_node &value = map.u.list->values[i];
        if (qstrcmp(map.u.list->keys[i], key) == 0 && value.format == MPV_FORMAT_INT64) {
            return value.u.int64;
        }
    }
    return 0;
}

} // namespace

bool VideoOutput::prepare(mpv_handle *handle) {
    return mpv_set_option_string(handle, "vo", "libmpv") >= 0;
}

VideoOutput::VideoOutput(mpv_handle *handle, Wake wake) : _handle(handle), _wake(std::move(wake)) {
    char api[] = MPV_RENDER_API_TYPE_SW;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, api}, {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (mpv_render_context_create(&_context, _handle, params) < 0) {
        _context = nullptr;
        return;
    }
    // libmpv keeps the raw `this`, so the destructor has to unregister the callback before the
    // object goes.
    mpv_render_context_set_update_callback(_context, &VideoOutput::_onUpdate, this);
}

VideoOutput::~VideoOutput() {
    if (_context) {
        // libmpv holds its callback lock while calling: none runs after this.
        mpv_render_context_set_update_callback(_context, nullptr, nullptr);
        mpv_render_context_free(_context);
    }
}

void VideoOutput::_onUpdate(void *self) {
    static_cast<VideoOutput *>(self)->_wake();
}

QImage VideoOutput::render(const QSize &size) {
    if (!_context || size.isEmpty()) {
        return {};
    }
    QImage frame(size, QImage::Format_RGB32);
    int dimensions[2] = {size.width(), size.height()};
    // Render parameters take non-const pointers, so the constant is copied into a local array,
    // terminator included.
    char format[sizeof kPixelFormat];
    std::copy(std::begin(kPixelFormat), std::end(kPixelFormat), format);
    size_t stride = static_cast<size_t>(frame.bytesPerLine());
    mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, dimensions},
                                 {MPV_RENDER_PARAM_SW_FORMAT, format},
                                 {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                 {MPV_RENDER_PARAM_SW_POINTER, frame.bits()},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (mpv_render_context_render(_context, params) < 0) {
        return {};
    }
    return frame;
}

QSize VideoOutput::videoSize() const {
    mpv_node params{};
    if (mpv_get_property(_handle, "video-params", MPV_FORMAT_NODE, &params) < 0) {
        return {};
    }
    const QSize size(static_cast<int>(nodeInt(params, "dw")), static_cast<int>(nodeInt(params, "dh")));
    // libmpv allocated the map inside the node; both sides are already copied out as plain
    // integers.
    mpv_free_node_contents(&params);
    return size.isEmpty() ? QSize() : size;
}

} // namespace tazu
