// The video sender's encoding chain at 4 Mbit/s on non-live test frames
// into a fake sink, in frames per second ("fps"): 1280×720 (bar: 30 fps)
// and 1920×1080 (reported only).
//
// Beside it, the bare data channel of datachannel_raw.cpp.

#include "bench_main.h"
#include "app/rtc/rtc_native.h"
#include "app/rtc/rtc_send_chain.h"
#include "rtc/rtc_test_util.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

namespace tazu::test {
namespace {

// Builds a fresh GStreamer pipeline for each iteration, runs it until the source has emitted its
// last frame, and turns the frame total into a rate. Construction and teardown sit between
// PauseTiming() and ResumeTiming(), so the clock covers only the span from the switch to PLAYING
// to the end message on the bus.
const int kFrames = bench::sized(300, 10);
constexpr int kBitrate = 4000000;

// Encodes kFrames frames of `width`×`height` per iteration.
void encodeVp8(benchmark::State &state, int width, int height) {
    gst_init(nullptr, nullptr);
    qint64 frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new pipeline carries a floating reference; sinking it gives this function a reference
        // of its own, released by the unref at the end of the iteration.
        GstElement *pipeline = GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr)));
        // num-buffers makes the source end the stream by itself, which is what finishes the wait
        // below.
        GstElement *source = rtc::binOf(QStringLiteral("videotestsrc is-live=false pattern=smpte num-buffers=%1 ! "
                                                       "capsfilter caps=\"video/x-raw,format=I420,width=%2,height=%3,"
                                                       "framerate=30/1\"")
                                            .arg(kFrames)
                                            .arg(width)
                                            .arg(height)
                                            .toUtf8());
        GstElement *chain = rtc::makeSendChain(RtcMediaKind::video);
        RtcSendParameters parameters;
        RtcEncoding encoding;
        encoding.maxBitrate = kBitrate;
        parameters.encodings = {encoding};
        rtc::applySendParameters(chain, parameters);
        GstElement *sink = gst_element_factory_make("fakesink", nullptr);
        // Without clock sync the sink takes buffers as they come, so 300 frames, 10 s of video at
        // 30 fps, may pass in less time.
        g_object_set(sink, "sync", FALSE, nullptr);
        gst_bin_add_many(GST_BIN(pipeline), source, chain, sink, nullptr);
        gst_element_link_many(source, chain, sink, nullptr);
        GstBus *bus = gst_element_get_bus(pipeline);
        state.ResumeTiming();
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        // Waits without a time limit and needs no main loop, as it reads the bus directly.
        GstMessage *end = gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE,
                                                     static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        state.PauseTiming();
        if (GST_MESSAGE_TYPE(end) == GST_MESSAGE_ERROR) {
            state.SkipWithError("the chain failed");
        }
        gst_message_unref(end);
        gst_object_unref(bus);
        // GStreamer requires an element to be in the NULL state before its last reference goes.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        frames += kFrames;
        state.ResumeTiming();
    }
    // kIsRate divides by the measured time, here wall time through UseRealTime(): 900 frames in
    // 22.5 s give 40.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void vp8_720(benchmark::State &state) {
    encodeVp8(state, 1280, 720);
}
BENCHMARK(vp8_720)->Unit(benchmark::kMillisecond)->Iterations(tazu::bench::sized(3, 1))->UseRealTime();

void vp8_1080(benchmark::State &state) {
    encodeVp8(state, 1920, 1080);
}
BENCHMARK(vp8_1080)->Unit(benchmark::kMillisecond)->Iterations(tazu::bench::sized(3, 1))->UseRealTime();

} // namespace
} // namespace tazu::test

int main(int argc, char **argv) {
    return tazu::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
