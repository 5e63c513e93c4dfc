// The mix of received audio while its output is swapped for a device of
// another format.

#include "pad_probes.h"
#include "rtc_test_util.h"

#include "app/rtc/rtc_audio_output.h"

#include <gst/gst.h>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

// A sink that takes any audio and prefers `preferred`, as a device does.
GstElement *appSink(const char *preferred) {
    GstElement *sink = gst_element_factory_make("appsink", nullptr);
    GstCaps *caps = gst_caps_from_string(QByteArray(preferred).append(";audio/x-raw").constData());
    g_object_set(sink, "caps", caps, "sync", FALSE, "max-buffers", 50, "drop", TRUE, nullptr);
    gst_caps_unref(caps);
    return sink;
}

// A device of another format swapped in makes the mix renegotiate while an
// input's buffer is half mixed; a mix of one fixed format never does.
TEST(RtcAudioMix, AnOutputOfAnotherFormatSwappedInUnderAHalfMixedBufferPlays) {
    gst_init(nullptr, nullptr);
    rtc::AudioOutput output(QStringLiteral("appsink sync=false max-buffers=50 drop=true "
                                           "caps=audio/x-raw,format=S16LE,rate=48000,channels=2"));
    output.start();
    GstElement *pipeline = GST_ELEMENT(gst_object_get_parent(GST_OBJECT(output.sink())));
    ASSERT_NE(pipeline, nullptr);
    GstElement *mixer = gst_bin_get_by_name(GST_BIN(pipeline), "mix");
    GstPad *mixed = gst_element_get_static_pad(mixer, "src");
    // The live silence gives its first buffer only after a buffer's time:
    // the first mix, which takes part of it, is held here.
    PadHold hold(mixed);
    ASSERT_TRUE(spin([&] { return hold.holding(); }));

    GstElement *device = appSink("audio/x-raw,format=S16LE,rate=8000,channels=1");
    GstPad *taken = gst_element_get_static_pad(device, "sink");
    const PadCount played(taken, GST_PAD_PROBE_TYPE_BUFFER);
    gst_object_unref(taken);
    output.route(device);
    hold.release();
    EXPECT_TRUE(spin([&] { return played.value() > 20; }));

    gst_object_unref(mixed);
    gst_object_unref(mixer);
    gst_object_unref(pipeline);
}

} // namespace
} // namespace tazu::test
