// The video send chain behind a live camera whose encoder cannot keep up.
#include "pad_probes.h"

#include "app/rtc/rtc_native.h"
#include "app/rtc/rtc_send_chain.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tazu::test {
namespace {

// The encoder takes three times as long as the camera's 30 fps allow, so it
// encodes about 10 frames a second; its own keyframe distance is 60 frames.
constexpr auto kEncoderStep = std::chrono::milliseconds(100);
constexpr auto kRun = std::chrono::milliseconds(3500);

// A camera, the chain behind it with a stalling encoder, and what came out.
class SlowEncoder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gst_init_check(nullptr, nullptr, nullptr));
        pipeline = GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr)));
        GstElement *camera = rtc::binOf(
            "videotestsrc is-live=true ! capsfilter caps=video/x-raw,width=320,height=180,framerate=30/1");
        GstElement *chain = rtc::makeSendChain(RtcMediaKind::video);
        GstElement *sink = gst_element_factory_make("fakesink", nullptr);
        gst_bin_add_many(GST_BIN(pipeline), camera, chain, sink, nullptr);
        ASSERT_TRUE(gst_element_link_many(camera, chain, sink, nullptr));
        GstElement *encoder = gst_bin_get_by_name(GST_BIN(chain), "enc");
        GstPad *input = gst_element_get_static_pad(encoder, "sink");
        gst_pad_add_probe(input, GST_PAD_PROBE_TYPE_BUFFER, measureThenStall, this, nullptr);
        gst_object_unref(input);
        GstPad *output = gst_element_get_static_pad(encoder, "src");
        gst_pad_add_probe(output, GST_PAD_PROBE_TYPE_BUFFER, countKeyframes, this, nullptr);
        gst_object_unref(output);
        gst_object_unref(encoder);
    }

    void TearDown() override {
        if (pipeline != nullptr) {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
        }
    }

    void run() {
        ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
        std::this_thread::sleep_for(kRun);
        gst_element_set_state(pipeline, GST_STATE_NULL);
    }

    GstElement *pipeline = nullptr;
    // How old the newest frame reaching the encoder was.
    std::atomic<GstClockTimeDiff> late{0};
    std::atomic<int> encoded{0};
    std::atomic<int> keyframes{0};

private:
    static GstPadProbeReturn measureThenStall(GstPad *pad, GstPadProbeInfo *info, gpointer data) {
        auto *self = static_cast<SlowEncoder *>(data);
        if (const std::optional<GstClockTimeDiff> ahead = dueAhead(pad, info, self->pipeline)) {
            self->late = -*ahead;
        }
        std::this_thread::sleep_for(kEncoderStep);
        return GST_PAD_PROBE_OK;
    }

    static GstPadProbeReturn countKeyframes(GstPad *, GstPadProbeInfo *info, gpointer data) {
        auto *self = static_cast<SlowEncoder *>(data);
        ++self->encoded;
        if (!GST_BUFFER_FLAG_IS_SET(GST_PAD_PROBE_INFO_BUFFER(info), GST_BUFFER_FLAG_DELTA_UNIT)) {
            ++self->keyframes;
        }
        return GST_PAD_PROBE_OK;
    }
};

TEST_F(SlowEncoder, TakesTheNewestFrameInsteadOfFallingBehind) {
    run();
    // A chain that let the camera wait would be over 2 s behind by the end.
    EXPECT_GT(late, 0);
    EXPECT_LT(late, GST_SECOND) << "the newest frame was " << late / GST_MSECOND << " ms old";
}

TEST_F(SlowEncoder, StillSendsAKeyframeEveryTwoSeconds) {
    run();
    // The first, and one two seconds later: far fewer than the 60 frames
    // the encoder would otherwise wait for.
    EXPECT_LT(encoded, 60);
    EXPECT_GE(keyframes, 2) << encoded << " frames encoded";
}

} // namespace
} // namespace tazu::test
