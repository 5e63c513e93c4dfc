// Inputs of the received audio's output coming and going while its mix is
// held up before its first buffer reaches the sink.

#include "pad_probes.h"
#include "rtc_test_util.h"

#include "app/rtc/rtc_audio_output.h"

#include <gst/base/gstbasesrc.h>
#include <gst/gst.h>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace tazu::test {
namespace {

// An output to the tests' tap whose mixer holds its first buffer.
class HeldOutput : public ::testing::Test {
protected:
    void SetUp() override {
        gst_init(nullptr, nullptr);
        output.prepare();
        pipeline = GST_ELEMENT(gst_object_get_parent(GST_OBJECT(output.sink())));
        ASSERT_NE(pipeline, nullptr);
        mixer = gst_bin_get_by_name(GST_BIN(pipeline), "mix");
        GstPad *mixed = gst_element_get_static_pad(mixer, "src");
        hold = std::make_unique<PadHold>(mixed);
        gst_object_unref(mixed);
    }
    void TearDown() override {
        hold.reset();
        gst_clear_object(&mixer);
        gst_clear_object(&pipeline);
    }

    // The mixer's input pad that the last input added feeds.
    [[nodiscard]] GstPad *newestMixerPad() const {
        GST_OBJECT_LOCK(mixer);
        auto *pad = GST_PAD(gst_object_ref(g_list_last(mixer->sinkpads)->data));
        GST_OBJECT_UNLOCK(mixer);
        return pad;
    }

    rtc::AudioOutput output{audioTapSink()};
    GstElement *pipeline = nullptr;
    GstElement *mixer = nullptr;
    std::unique_ptr<PadHold> hold;
};

// The start is done when `addInput` returns, even with the sink still
// waiting for its first buffer: no step is left for a GStreamer thread,
// which would set every element playing again, an input being taken out
// at that moment included.
TEST_F(HeldOutput, TheOutputIsPlayingOnceAnInputIsAddedThoughItsSinkHadNoData) {
    const QByteArray kept = output.addInput();
    const QByteArray leaving = output.addInput();
    ASSERT_TRUE(spin([&] { return hold->holding(); }));
    GstState state = GST_STATE_VOID_PENDING;
    GstState pending = GST_STATE_VOID_PENDING;
    gst_element_get_state(pipeline, &state, &pending, 0);
    EXPECT_EQ(state, GST_STATE_PLAYING);
    EXPECT_EQ(pending, GST_STATE_VOID_PENDING);

    output.removeInput(leaving);
    const AudioTap tap(output.sink());
    hold->release();
    EXPECT_TRUE(spin([&] { return tap.received() > 4800; }));
    output.removeInput(kept);
}

// A held-up mix keeps an input's thread waiting inside the mixer, on an
// event or a query the mixer takes between buffers or on a full pad; that
// input is still taken out, and the rest plays on.
TEST_F(HeldOutput, AnInputWaitingInsideAHeldUpMixerIsTakenOut) {
    const QByteArray kept = output.addInput();
    ASSERT_TRUE(spin([&] { return hold->holding(); }));
    const QByteArray leaving = output.addInput();
    GstPad *into = newestMixerPad();
    const PadCount taken(
        into, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_DATA_DOWNSTREAM | GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM));
    gst_object_unref(into);
    // Waiting, once nothing more came for a while (it may have got there
    // before the count began).
    int seen = -1;
    ASSERT_TRUE(spin([&] {
        const int now = taken.value();
        spin([] { return false; }, 200);
        return std::exchange(seen, now) == now;
    }));

    output.removeInput(leaving);
    const AudioTap tap(output.sink());
    hold->release();
    EXPECT_TRUE(spin([&] { return tap.received() > 4800; }));
    output.removeInput(kept);
}

// The sink gets its first buffer in the middle of `addInput`, as the
// input's elements join the output and before they are linked, and what was
// left of the output's start runs to its end there. An input started by it,
// unlinked, would stop for good and leave only the output's silence; a tone
// played into its channel is heard.
TEST_F(HeldOutput, AnInputAddedAsTheSinkGetsItsFirstBufferIsHeard) {
    struct Joining {
        PadHold *hold;
        GstElement *pipeline;
    } joining{hold.get(), pipeline};
    const gulong watch = g_signal_connect(
        pipeline, "element-added", G_CALLBACK(+[](GstBin *, GstElement *element, Joining *at) {
            at->hold->release();
            gst_element_get_state(at->pipeline, nullptr, nullptr, 10 * GST_SECOND);
            // A source started by then pushes before it is linked.
            GstPad *out = gst_element_get_static_pad(element, "src");
            if (GST_STATE(element) == GST_STATE_PLAYING && GST_IS_BASE_SRC(element) && out != nullptr) {
                const PadCount pushed(out, GST_PAD_PROBE_TYPE_BUFFER);
                for (int wait = 0; wait < 1000 && pushed.value() == 0; ++wait) {
                    g_usleep(10000);
                }
            }
            gst_clear_object(&out);
        }),
        &joining);
    output.start();
    ASSERT_TRUE(spin([&] { return hold->holding(); }));
    const QByteArray channel = output.addInput();
    g_signal_handler_disconnect(pipeline, watch);

    const QByteArray toneLine = "audiotestsrc is-live=true freq=440 ! audioconvert ! audioresample ! "
                                "audio/x-raw,rate=48000,channels=2 ! interaudiosink channel=" +
                                channel;
    GstElement *tone = gst_parse_launch(toneLine.constData(), nullptr);
    ASSERT_NE(tone, nullptr);
    gst_element_set_state(tone, GST_STATE_PLAYING);
    const AudioTap tap(output.sink());
    EXPECT_TRUE(spin([&] { return carriesTone(tap, 440); })) << heardText(tap).toStdString();
    gst_element_set_state(tone, GST_STATE_NULL);
    gst_object_unref(tone);
    output.removeInput(channel);
}

} // namespace
} // namespace tazu::test
