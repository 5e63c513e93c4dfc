// The video send chain behind a live camera whose encoder cannot keep up.
#include "app/rtc/rtc_native.h"
#include "app/rtc/rtc_send_chain.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tazu::test {
namespace {

// The encoder takes three times as long as the camera's 30 fps allow.
constexpr auto kEncoderStep = std::chrono::milliseconds(100);
constexpr auto kRun = std::chrono::seconds(3);
// A chain that let the camera wait would be about 2 s behind by then.
constexpr GstClockTimeDiff kLateAtMost = GST_SECOND;

struct Lateness {
    GstElement *pipeline = nullptr;
    std::atomic<GstClockTimeDiff> newest{0};
};

// How old the frame reaching the encoder is, then a stall as a slow
// encoder's.
GstPadProbeReturn measureThenStall(GstPad *pad, GstPadProbeInfo *info, gpointer data) {
    auto *lateness = static_cast<Lateness *>(data);
    GstEvent *segmentEvent = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
    GstClock *clock = gst_element_get_clock(lateness->pipeline);
    if (segmentEvent != nullptr && clock != nullptr) {
        const GstSegment *segment = nullptr;
        gst_event_parse_segment(segmentEvent, &segment);
        const GstClockTime shown =
            gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info)));
        const GstClockTime now = gst_clock_get_time(clock) - gst_element_get_base_time(lateness->pipeline);
        lateness->newest = GST_CLOCK_DIFF(shown, now);
    }
    if (segmentEvent != nullptr) {
        gst_event_unref(segmentEvent);
    }
    if (clock != nullptr) {
        gst_object_unref(clock);
    }
    std::this_thread::sleep_for(kEncoderStep);
    return GST_PAD_PROBE_OK;
}

TEST(RtcSendChain, ASlowEncoderTakesTheNewestFrameInsteadOfFallingBehind) {
    ASSERT_TRUE(gst_init_check(nullptr, nullptr, nullptr));
    Lateness lateness;
    lateness.pipeline = GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr)));
    GstElement *camera = rtc::binOf(
        "videotestsrc is-live=true ! capsfilter caps=video/x-raw,width=320,height=180,framerate=30/1");
    GstElement *chain = rtc::makeSendChain(RtcMediaKind::video);
    GstElement *sink = gst_element_factory_make("fakesink", nullptr);
    gst_bin_add_many(GST_BIN(lateness.pipeline), camera, chain, sink, nullptr);
    ASSERT_TRUE(gst_element_link_many(camera, chain, sink, nullptr));
    GstElement *encoder = gst_bin_get_by_name(GST_BIN(chain), "enc");
    GstPad *encoderInput = gst_element_get_static_pad(encoder, "sink");
    gst_pad_add_probe(encoderInput, GST_PAD_PROBE_TYPE_BUFFER, measureThenStall, &lateness, nullptr);
    gst_object_unref(encoderInput);
    gst_object_unref(encoder);

    ASSERT_NE(gst_element_set_state(lateness.pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    std::this_thread::sleep_for(kRun);
    const GstClockTimeDiff late = lateness.newest;
    gst_element_set_state(lateness.pipeline, GST_STATE_NULL);
    gst_object_unref(lateness.pipeline);

    EXPECT_GT(late, 0);
    EXPECT_LT(late, kLateAtMost) << "the newest frame was " << late / GST_MSECOND << " ms old";
}

} // namespace
} // namespace tazu::test
