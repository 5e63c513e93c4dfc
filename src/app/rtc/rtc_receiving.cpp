/*
 * Joins each source pad that webrtcbin adds to a decoding branch or to a sink that drops its
 * packets. Routes are stored by m-line index and looked up from the pad callback on another
 * thread, so one mutex guards the map and the closed flag. A route has to be stored before its pad
 * appears, because a pad is bound once and a later route does not move it.
 */
#include "app/rtc/rtc_receiving.h"

#include "app/rtc/rtc_frame_feed.h"
#include "app/rtc/rtc_native.h"

namespace tazu::rtc {

namespace {

// The leading queue gives decoding its own thread, so webrtcbin's is not held up by it.
constexpr const char *kAudioBranch =
    "queue ! rtpopusdepay ! opusdec ! audioconvert ! audioresample ! interaudiosink name=out";
constexpr const char *kVideoBranch =
    "queue ! rtpvp8depay ! vp8dec ! videoconvert ! video/x-raw,format=BGRx ! appsink name=out";
// Without sync and async it neither waits for the clock nor holds back the pipeline's state
// change.
constexpr const char *kDropBranch = "fakesink sync=false async=false";

void onPad(GstElement *webrtc, GstPad *pad, gpointer data) {
    // Sink pads, which belong to the sending side, raise the same signal.
    if (GST_PAD_DIRECTION(pad) == GST_PAD_SRC) {
        static_cast<std::shared_ptr<Receiving> *>(data)->get()->bind(webrtc, pad);
    }
}

guint mlineOf(GstPad *pad) {
    guint mline = G_MAXUINT;
    GstWebRTCRTPTransceiver *transceiver = nullptr;
    g_object_get(pad, "transceiver", &transceiver, nullptr);
    if (transceiver != nullptr) {
        g_object_get(transceiver, "mlineindex", &mline, nullptr);
        gst_object_unref(transceiver);
    }
    return mline;
}

} // namespace

// The handler owns a heap copy of the shared_ptr, freed along with it, so the object outlives its
// last `onPad` call.
void Receiving::listen(GstElement *webrtc, const std::shared_ptr<Receiving> &receiving) {
    g_signal_connect_data(
        webrtc, "pad-added", G_CALLBACK(onPad), new std::shared_ptr<Receiving>(receiving),
        [](gpointer data, GClosure *) { delete static_cast<std::shared_ptr<Receiving> *>(data); },
        GConnectFlags{});
}

void Receiving::route(unsigned mline, Route route) {
    const std::lock_guard lock(_mutex);
    _routes.insert_or_assign(mline, std::move(route));
}

void Receiving::close() {
    const std::lock_guard lock(_mutex);
    _closed = true;
    _routes.clear();
}

void Receiving::bind(GstElement *webrtc, GstPad *pad) {
    std::optional<Route> route;
    {
        const std::lock_guard lock(_mutex);
        const auto it = _routes.find(mlineOf(pad));
        if (!_closed && it != _routes.end()) {
            // Copied out, so the pipeline work below runs without the mutex.
            route = it->second;
        }
    }
    const char *line = !route ? kDropBranch : route->kind == RtcMediaKind::audio ? kAudioBranch : kVideoBranch;
    GstElement *branch = nullptr;
    try {
        branch = binOf(line);
    } catch (...) {
        branch = binOf(kDropBranch);
    }
    if (route) {
        GstElement *out = gst_bin_get_by_name(GST_BIN(branch), "out");
        if (route->kind == RtcMediaKind::audio) {
            g_object_set(out, "channel", route->channel.constData(), nullptr);
        } else {
            FrameFeed::attach(out, route->frames);
        }
        GstPad *heard = gst_element_get_static_pad(out, "sink");
        latencyBeforeFirstBuffer(heard);
        gst_object_unref(heard);
        gst_object_unref(out);
    }
    startWithoutPreroll(branch);
    GstElement *pipeline = GST_ELEMENT(gst_element_get_parent(webrtc));
    // Pads link only under a common parent, so the branch joins the pipeline first.
    gst_bin_add(GST_BIN(pipeline), branch);
    GstPad *in = gst_element_get_static_pad(branch, "sink");
    if (in == nullptr) {
        in = gst_element_get_static_pad(branch, "sink_0");
    }
    gst_pad_link(pad, in);
    gst_object_unref(in);
    // Linked here, inside the callback, before the pad pushes.
    gst_element_sync_state_with_parent(branch);
    gst_object_unref(pipeline);
}

} // namespace tazu::rtc
