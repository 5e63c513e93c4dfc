// The first received sound meeting a running call pipeline, and a stop
// while it waits.
#include "pad_probes.h"
#include "rtc_test_util.h"

#include "app/rtc/rtc_native.h"

#include <gst/base/gstbasesink.h>
#include <gst/gst.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

// The sinks a call pipeline adds for received sound: the latency each had
// when its first buffer reached it, and how many buffers came.
class HeardSinks final {
public:
    struct Sink {
        std::atomic<GstClockTime> latencyAtFirst{GST_CLOCK_TIME_NONE};
        std::atomic<int> buffers{0};
    };

    explicit HeardSinks(GstElement *webrtc)
        : _pipeline(GST_ELEMENT(gst_element_get_parent(webrtc))) {
        _added = g_signal_connect(_pipeline, "deep-element-added", G_CALLBACK(onAdded), this);
    }
    ~HeardSinks() {
        g_signal_handler_disconnect(_pipeline, _added);
        gst_object_unref(_pipeline);
    }
    HeardSinks(const HeardSinks &) = delete;
    HeardSinks &operator=(const HeardSinks &) = delete;

    [[nodiscard]] Sink *first() {
        const std::lock_guard lock(_mutex);
        return _sinks.empty() ? nullptr : _sinks.front().get();
    }

private:
    static void onAdded(GstBin *, GstBin *, GstElement *element, gpointer data) {
        GstElementFactory *made = gst_element_get_factory(element);
        if (made == nullptr || g_strcmp0(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(made)), "interaudiosink") != 0) {
            return;
        }
        auto *heard = static_cast<HeardSinks *>(data);
        const std::lock_guard lock(heard->_mutex);
        Sink *sink = heard->_sinks.emplace_back(std::make_unique<Sink>()).get();
        GstPad *pad = gst_element_get_static_pad(element, "sink");
        heard->_probes.add(
            pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
            [](GstPad *at, GstPadProbeInfo *, gpointer data) {
                auto *sink = static_cast<Sink *>(data);
                if (sink->buffers++ == 0) {
                    GstElement *owner = gst_pad_get_parent_element(at);
                    sink->latencyAtFirst = gst_base_sink_get_latency(GST_BASE_SINK(owner));
                    gst_object_unref(owner);
                }
                return GST_PAD_PROBE_OK;
            },
            sink);
        gst_object_unref(pad);
    }

    GstElement *_pipeline;
    gulong _added = 0;
    std::mutex _mutex;
    std::vector<std::unique_ptr<Sink>> _sinks;
    PadProbes _probes;
};

TEST(RtcReceiveStart, TheFirstReceivedSoundFindsItsSinkWithTheCallsLatencyAndSoundFlowsOn) {
    RtcPair pair;
    HeardSinks atA(static_cast<GstElement *>(pair.a.pc->nativeElement()));
    HeardSinks atB(static_cast<GstElement *>(pair.b.pc->nativeElement()));
    ASSERT_TRUE(startToneCall(pair));
    EXPECT_TRUE(waitTone(pair.a, 660));
    for (HeardSinks *heard : {&atA, &atB}) {
        HeardSinks::Sink *sink = heard->first();
        ASSERT_NE(sink, nullptr);
        // A sink that counts no latency takes its first buffers as late and
        // plays them at once, then waits the whole latency out once it is
        // set: a burst, then a pause.
        const GstClockTime latency = sink->latencyAtFirst;
        EXPECT_TRUE(GST_CLOCK_TIME_IS_VALID(latency) && latency > 0) << latency;
        // A second of sound came after it.
        EXPECT_TRUE(spin([&] { return sink->buffers > 50; })) << sink->buffers;
    }
}

// Holds every latency computation of a pipeline made off the test's thread
// until opened.
class LatencyGate final {
public:
    explicit LatencyGate(GstElement *pipeline) : _test(std::this_thread::get_id()) {
        g_weak_ref_init(&_pipeline, pipeline);
        _handler = g_signal_connect(pipeline, "do-latency", G_CALLBACK(onLatency), this);
    }
    ~LatencyGate() {
        open();
        if (GObject *pipeline = G_OBJECT(g_weak_ref_get(&_pipeline))) {
            g_signal_handler_disconnect(pipeline, _handler);
            g_object_unref(pipeline);
        }
        g_weak_ref_clear(&_pipeline);
    }
    LatencyGate(const LatencyGate &) = delete;
    LatencyGate &operator=(const LatencyGate &) = delete;

    [[nodiscard]] int waiting() const { return _waiting.load(); }
    void open() {
        const std::lock_guard lock(_mutex);
        _open = true;
        _opened.notify_all();
    }

private:
    static gboolean onLatency(GstBin *bin, gpointer data) {
        auto *gate = static_cast<LatencyGate *>(data);
        if (std::this_thread::get_id() != gate->_test) {
            ++gate->_waiting;
            std::unique_lock lock(gate->_mutex);
            gate->_opened.wait(lock, [gate] { return gate->_open; });
        }
        // A handler takes the place of the bin's own computation.
        return GST_BIN_GET_CLASS(bin)->do_latency(bin);
    }

    std::thread::id _test;
    GWeakRef _pipeline;
    gulong _handler = 0;
    std::mutex _mutex;
    std::condition_variable _opened;
    bool _open = false;
    std::atomic<int> _waiting{0};
};

TEST(RtcReceiveStart, AStopWhileTheFirstSoundWaitsForTheLatencyFinishesAndLeavesNothing) {
    ASSERT_TRUE(gst_init_check(nullptr, nullptr, nullptr));
    const QByteArray line = "audiotestsrc is-live=true ! queue ! interaudiosink name=out async=false channel=" +
                            rtc::uniqueName("receive-start");
    GstElement *pipeline = gst_parse_launch(line.constData(), nullptr);
    ASSERT_NE(pipeline, nullptr);
    GstElement *out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    GstPad *heard = gst_element_get_static_pad(out, "sink");
    rtc::latencyBeforeFirstBuffer(heard);
    LatencyGate gate(pipeline);
    auto played = std::make_unique<PadCount>(heard, GST_PAD_PROBE_TYPE_BUFFER);
    GWeakRef heardGone;
    g_weak_ref_init(&heardGone, heard);
    gst_object_unref(out);

    ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    const bool held = spin([&] { return gate.waiting() > 0 && gst_pad_is_blocking(heard); });
    EXPECT_TRUE(held);
    EXPECT_EQ(played->value(), 0);

    // Stopped the way a call's pipeline is, while the latency has yet to come.
    rtc::stopPipeline(GST_ELEMENT(gst_object_ref(pipeline)));
    EXPECT_TRUE(spin([&] {
        GstState state = GST_STATE_VOID_PENDING;
        return gst_element_get_state(pipeline, &state, nullptr, 0) == GST_STATE_CHANGE_SUCCESS &&
               state == GST_STATE_NULL;
    })) << "the held sound kept the pipeline from stopping";
    EXPECT_EQ(played->value(), 0);
    played.reset();

    gate.open();
    gst_object_unref(heard);
    gst_object_unref(pipeline);
    // Both gone once the held sound's computation has let go of them.
    EXPECT_TRUE(spin([] { return rtc::stoppingPipelines() == 0; }));
    EXPECT_TRUE(spin([&] {
        auto *pad = static_cast<GObject *>(g_weak_ref_get(&heardGone));
        if (pad != nullptr) {
            g_object_unref(pad);
        }
        return pad == nullptr;
    })) << "the held pad was kept";
    g_weak_ref_clear(&heardGone);
}

} // namespace
} // namespace tazu::test
