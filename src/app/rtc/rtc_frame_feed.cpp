/*
 * Passes decoded video frames from a GStreamer appsink to listeners as images. attach ties a feed
 * to a sink; each new sample then runs onSample on the pipeline's streaming thread, which copies
 * the picture and calls deliver. Listeners are held weakly, so whoever registers one must keep it
 * alive. The mutex guards the list and the closed flag, as listeners may come and go on other
 * threads.
 */
#include "app/rtc/rtc_frame_feed.h"

#include "app/rtc/rtc_native.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

namespace tazu::rtc {

namespace {

GstFlowReturn onSample(GstAppSink *sink, gpointer data) {
    GstSample *sample = gst_app_sink_pull_sample(sink);
    // Null means the sink has stopped or reached its end; that is no error, so the flow goes on.
    if (sample == nullptr) {
        return GST_FLOW_OK;
    }
    GstVideoInfo info;
    GstVideoFrame frame;
    // Mapping is tried after the caps were understood, and a frame that fails either step is
    // skipped. The row stride is passed to the image because rows may be padded beyond width times
    // 4 bytes.
    if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
        gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
        const QImage view(static_cast<const uchar *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)), info.width, info.height,
                          GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), QImage::Format_RGB32);
        // A copy: the buffer goes back to the decoder.
        static_cast<std::shared_ptr<FrameFeed> *>(data)->get()->deliver(view.copy());
        gst_video_frame_unmap(&frame);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

} // namespace

void FrameFeed::attach(_GstElement *appsink, const std::shared_ptr<FrameFeed> &feed) {
    // Only the newest frame waits; a slow listener never piles them up.
    g_object_set(appsink, "max-buffers", 1U, "drop", TRUE, "sync", FALSE, "emit-signals", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = onSample;
    // The sink owns this heap copy of the shared pointer, so the feed lives as long as the
    // callbacks do; the destroy function releases it.
    gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &callbacks, new std::shared_ptr<FrameFeed>(feed),
                               [](gpointer data) { delete static_cast<std::shared_ptr<FrameFeed> *>(data); });
}

void FrameFeed::listen(const std::shared_ptr<Listener> &listener) {
    const std::lock_guard lock(_mutex);
    _listeners.push_back(listener);
}

// Also sweeps out entries whose listener has died; otherwise they stay in the list, since deliver
// merely passes over them.
void FrameFeed::forget(const std::shared_ptr<Listener> &listener) {
    const std::lock_guard lock(_mutex);
    std::erase_if(_listeners, [&](const std::weak_ptr<Listener> &weak) {
        auto live = weak.lock();
        return !live || live == listener;
    });
}

// Final: later frames are dropped. A delivery that has already gathered its listeners still
// finishes its calls.
void FrameFeed::close() {
    const std::lock_guard lock(_mutex);
    _closed = true;
    _listeners.clear();
}

void FrameFeed::deliver(const QImage &frame) {
    // Strong references are gathered under the lock and called after it is released. A listener
    // can thus call forget or close from inside without a deadlock, and none is destroyed in the
    // middle of its call.
    std::vector<std::shared_ptr<Listener>> live;
    {
        const std::lock_guard lock(_mutex);
        if (_closed) {
            return;
        }
        for (const auto &weak : _listeners) {
            if (auto listener = weak.lock()) {
                live.push_back(std::move(listener));
            }
        }
    }
    for (const auto &listener : live) {
        (*listener)(frame);
    }
}

} // namespace tazu::rtc
