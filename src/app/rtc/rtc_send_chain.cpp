#include "app/rtc/rtc_send_chain.h"

#include "app/rtc/rtc_native.h"

#include <gst/video/video.h>

#include <algorithm>
#include <cmath>

namespace tazu::rtc {

namespace {

// A voice is one channel, and the encoder's middle effort keeps it as
// clear at these rates for about half the work of its highest. A packet
// carries 40 ms: every packet costs its own trip through encryption, the
// connection and the socket on both sides, and half as many of them cut
// the cost of a voice call by about a third for 20 ms more delay.
constexpr const char *kAudioChain =
    "audioconvert ! audioresample ! audio/x-raw,rate=48000,channels=1 ! "
    "opusenc name=enc audio-type=restricted-lowdelay frame-size=40 complexity=5 ! rtpopuspay name=pay pt=111";
// The queue holds one frame and drops the older: an encoder slower than the
// camera then takes the newest picture, where a blocked live source would
// stamp ever older frames and the peer would see the call fall behind.
constexpr const char *kVideoChain =
    "queue max-size-buffers=1 max-size-bytes=0 max-size-time=0 leaky=downstream ! "
    "videoconvert ! videorate name=rate drop-only=true ! videoscale name=scale ! capsfilter name=size ! "
    "vp8enc name=enc deadline=1 end-usage=cbr lag-in-frames=0 cpu-used=4 keyframe-max-dist=60 "
    "error-resilient=partitions ! rtpvp8pay name=pay pt=96 picture-id-mode=15-bit";

constexpr int kDefaultAudioBitrate = 32000;
constexpr int kMinAudioBitrate = 4000;
constexpr int kMaxAudioBitrate = 650000;
constexpr int kDefaultVideoBitrate = 1000000;
constexpr int kDroppingThreshold = 25;
// The encoder's own keyframe distance counts frames, which a loaded machine
// encodes few of; a peer that missed a keyframe (the first is sent before
// the link is up) would wait for the next one that long.
constexpr gint64 kKeyframeEveryUs = 2'000'000;

// What the scaler needs across threads: the scale set, and the size the
// source gives.
struct Scale {
    std::atomic<double> by{1.0};
    std::atomic<int> width{0};
    std::atomic<int> height{0};
    GstElement *filter = nullptr;

    void refresh() const {
        const int w = width;
        const int h = height;
        const double s = by;
        GstCaps *caps = nullptr;
        if (w > 0 && h > 0 && s > 1.0) {
            const auto scaled = [s](int side) { return std::max(2, static_cast<int>(std::lround(side / s)) & ~1); };
            caps = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, scaled(w), "height", G_TYPE_INT,
                                       scaled(h), "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
        } else {
            caps = gst_caps_new_empty_simple("video/x-raw");
        }
        g_object_set(filter, "caps", caps, nullptr);
        gst_caps_unref(caps);
    }
};

GstPadProbeReturn onSourceCaps(GstPad *, GstPadProbeInfo *info, gpointer data) {
    GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
        GstCaps *caps = nullptr;
        gst_event_parse_caps(event, &caps);
        const GstStructure *s = gst_caps_get_structure(caps, 0);
        auto *scale = static_cast<Scale *>(data);
        int width = 0;
        int height = 0;
        if (gst_structure_get_int(s, "width", &width) && gst_structure_get_int(s, "height", &height)) {
            scale->width = width;
            scale->height = height;
            scale->refresh();
        }
    }
    return GST_PAD_PROBE_OK;
}

// Asks the encoder for a keyframe once the last asked for is kKeyframeEveryUs
// old. Only the encoder's streaming thread reads and writes `data`.
GstPadProbeReturn keyframeInTime(GstPad *pad, GstPadProbeInfo *, gpointer data) {
    auto *lastAsked = static_cast<gint64 *>(data);
    const gint64 now = g_get_monotonic_time();
    if (*lastAsked == 0) {
        *lastAsked = now;
    } else if (now - *lastAsked >= kKeyframeEveryUs) {
        *lastAsked = now;
        gst_pad_send_event(pad, gst_video_event_new_downstream_force_key_unit(
                                    GST_CLOCK_TIME_NONE, GST_CLOCK_TIME_NONE, GST_CLOCK_TIME_NONE, FALSE, 0));
    }
    return GST_PAD_PROBE_OK;
}

Scale *scaleOf(GstElement *chain) {
    return static_cast<Scale *>(g_object_get_data(G_OBJECT(chain), "tazu-scale"));
}

template<typename Apply>
void withChild(GstElement *chain, const char *name, Apply apply) {
    if (GstElement *child = gst_bin_get_by_name(GST_BIN(chain), name)) {
        apply(child);
        gst_object_unref(child);
    }
}

} // namespace

GstElement *makeSendChain(RtcMediaKind kind) {
    GstElement *chain = binOf(kind == RtcMediaKind::audio ? kAudioChain : kVideoChain);
    if (kind == RtcMediaKind::video) {
        auto *scale = new Scale;
        withChild(chain, "size", [scale](GstElement *filter) { scale->filter = filter; });
        g_object_set_data_full(G_OBJECT(chain), "tazu-scale", scale,
                               [](gpointer data) { delete static_cast<Scale *>(data); });
        withChild(chain, "scale", [scale](GstElement *scaler) {
            GstPad *pad = gst_element_get_static_pad(scaler, "sink");
            gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, onSourceCaps, scale, nullptr);
            gst_object_unref(pad);
        });
        withChild(chain, "enc", [](GstElement *encoder) {
            GstPad *pad = gst_element_get_static_pad(encoder, "sink");
            gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, keyframeInTime, new gint64(0),
                              [](gpointer data) { delete static_cast<gint64 *>(data); });
            gst_object_unref(pad);
        });
    }
    applySendParameters(chain, RtcSendParameters{});
    return chain;
}

void applySendParameters(GstElement *chain, const RtcSendParameters &parameters) {
    RtcEncoding first;
    const auto active = std::find_if(parameters.encodings.begin(), parameters.encodings.end(),
                                     [](const RtcEncoding &encoding) { return encoding.active; });
    if (active != parameters.encodings.end()) {
        first = *active;
    }
    Scale *scale = scaleOf(chain);
    if (scale == nullptr) {
        withChild(chain, "enc", [&](GstElement *enc) {
            g_object_set(enc, "bitrate", std::clamp(first.maxBitrate.value_or(kDefaultAudioBitrate), kMinAudioBitrate, kMaxAudioBitrate), nullptr);
        });
        return;
    }
    const bool keepRate = parameters.degradation == RtcDegradation::maintainFramerate;
    const bool keepSize = parameters.degradation == RtcDegradation::maintainResolution;
    withChild(chain, "enc", [&](GstElement *enc) {
        g_object_set(enc, "target-bitrate", first.maxBitrate.value_or(kDefaultVideoBitrate), "resize-allowed",
                     keepRate ? TRUE : FALSE, "dropframe-threshold", keepSize ? kDroppingThreshold : 0, nullptr);
    });
    withChild(chain, "rate", [&](GstElement *rate) {
        const int cap = first.maxFramerate && *first.maxFramerate >= 1.0 ? static_cast<int>(*first.maxFramerate)
                                                                          : G_MAXINT;
        g_object_set(rate, "max-rate", cap, nullptr);
    });
    scale->by = std::max(1.0, first.scaleResolutionDownBy.value_or(1.0));
    scale->refresh();
}

} // namespace tazu::rtc
