#include "rtc_test_util.h"

#include "app/rtc/rtc_sender.h"
#include "support/run_sync.h"

#include <gst/gst.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

// Long enough for any machine; a hold that runs out fails the test instead
// of hanging it.
constexpr auto kLongestHold = std::chrono::seconds(10);

// What the streaming threads and the switching thread tell each other about
// a sender's selector (the element "pick", between "filler" and "inter").
struct SwitchWatch {
    std::mutex lock;
    std::condition_variable changed;
    bool fillerHeld = true;
    // From the moment the track's source stops for its new channel.
    bool armed = false;
    bool trackSegmentDue = false;
    bool timedOut = false;
    bool outCaps = false;
    bool outSegment = false;
    bool segmentBeforeCaps = false;
    // Owned by the pipeline, which outlives every call that reads them.
    GstElement *pick = nullptr;
    GstElement *inter = nullptr;
    GstPad *trackInput = nullptr;

    template<typename Done>
    void await(Done done) {
        std::unique_lock<std::mutex> held(lock);
        if (!changed.wait_for(held, kLongestHold, done)) {
            timedOut = true;
        }
    }
    template<typename Change>
    void tell(Change change) {
        {
            std::lock_guard<std::mutex> held(lock);
            change();
        }
        changed.notify_all();
    }
    [[nodiscard]] bool trackChosen() const {
        GstPad *active = nullptr;
        g_object_get(pick, "active-pad", &active, nullptr);
        if (active != nullptr) {
            gst_object_unref(active);
        }
        return active == trackInput;
    }
};

using Shared = std::shared_ptr<SwitchWatch>;

const Shared &sharedOf(gpointer data) {
    return *static_cast<Shared *>(data);
}

gpointer hand(const Shared &watch) {
    return new Shared(watch);
}

void drop(gpointer data) {
    delete static_cast<Shared *>(data);
}

GstEventType eventOf(GstPadProbeInfo *info) {
    return GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info));
}

void watchEvents(GstPad *pad, GstPadProbeCallback callback, const Shared &watch) {
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, callback, hand(watch), drop);
}

// The filler negotiates slower than the track is set: its caps wait.
GstPadProbeReturn holdFillerCaps(GstPad *, GstPadProbeInfo *info, gpointer data) {
    if (eventOf(info) == GST_EVENT_CAPS) {
        SwitchWatch &watch = *sharedOf(data);
        watch.await([&] { return !watch.fillerHeld; });
    }
    return GST_PAD_PROBE_OK;
}

void onElementAdded(GstBin *, GstBin *, GstElement *element, gpointer data) {
    if (g_strcmp0(GST_OBJECT_NAME(element), "filler") == 0) {
        GstPad *out = gst_element_get_static_pad(element, "src");
        watchEvents(out, holdFillerCaps, sharedOf(data));
        gst_object_unref(out);
    }
}

// The restarted track source is quick: the selector has taken its caps
// before the sender goes on, and its segment comes once the track input is
// chosen.
GstPadProbeReturn paceTrackInput(GstPad *, GstPadProbeInfo *info, gpointer data) {
    SwitchWatch &watch = *sharedOf(data);
    bool armed = false;
    watch.tell([&] { armed = watch.armed; });
    if (armed && eventOf(info) == GST_EVENT_SEGMENT) {
        watch.tell([&] { watch.trackSegmentDue = true; });
        watch.await([&] { return watch.trackChosen(); });
    }
    return GST_PAD_PROBE_OK;
}

GstBusSyncReply onStateChange(GstBus *, GstMessage *message, gpointer data) {
    SwitchWatch &watch = *sharedOf(data);
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_STATE_CHANGED ||
        GST_MESSAGE_SRC(message) != GST_OBJECT(watch.inter)) {
        return GST_BUS_PASS;
    }
    GstState now = GST_STATE_VOID_PENDING;
    gst_message_parse_state_changed(message, nullptr, &now, nullptr);
    if (now == GST_STATE_NULL) {
        watch.tell([&] { watch.armed = true; });
    } else if (now == GST_STATE_PLAYING) {
        watch.await([&] { return !watch.armed || watch.trackSegmentDue; });
    }
    return GST_BUS_PASS;
}

void onChoice(GObject *, GParamSpec *, gpointer data) {
    sharedOf(data)->tell([] {});
}

// What leaves the selector: the encoder needs the format before the segment.
GstPadProbeReturn recordOutput(GstPad *, GstPadProbeInfo *info, gpointer data) {
    SwitchWatch &watch = *sharedOf(data);
    const GstEventType type = eventOf(info);
    if (type == GST_EVENT_CAPS || type == GST_EVENT_SEGMENT) {
        watch.tell([&] {
            if (type == GST_EVENT_CAPS) {
                watch.outCaps = true;
            } else {
                watch.segmentBeforeCaps = watch.segmentBeforeCaps || !watch.outCaps;
                watch.outSegment = true;
            }
        });
    }
    return GST_PAD_PROBE_OK;
}

// A call start on a busy machine: the filler has not negotiated yet when the
// track is set, the restarted track source hands the selector its caps
// before the sender goes on, and its segment comes after the choice.
TEST(RtcSwitchOrder, ATrackSetWhileTheFillerStartsReachesTheEncoderWithItsFormatBeforeItsSegment) {
    RtcSide side(loopbackOptions());
    side.pc = runSync(side.engine.createPeerConnection(Json::array()));
    const auto tone = side.tone(440);
    auto *pipeline = GST_ELEMENT(gst_object_get_parent(GST_OBJECT(side.pc->nativeElement())));
    const Shared watch = std::make_shared<SwitchWatch>();
    const gulong added = g_signal_connect_data(pipeline, "deep-element-added", G_CALLBACK(onElementAdded),
                                               hand(watch), [](gpointer data, GClosure *) { drop(data); },
                                               GConnectFlags{});
    const RtcTransceiver sending = side.pc->addTransceiver(RtcMediaKind::audio);
    g_signal_handler_disconnect(pipeline, added);

    watch->pick = gst_bin_get_by_name(GST_BIN(pipeline), "pick");
    watch->inter = gst_bin_get_by_name(GST_BIN(pipeline), "inter");
    ASSERT_NE(watch->pick, nullptr);
    ASSERT_NE(watch->inter, nullptr);
    gst_object_unref(watch->pick);
    gst_object_unref(watch->inter);
    GstPad *interOut = gst_element_get_static_pad(watch->inter, "src");
    watch->trackInput = gst_pad_get_peer(interOut);
    gst_object_unref(interOut);
    gst_object_unref(watch->trackInput);
    watchEvents(watch->trackInput, paceTrackInput, watch);
    g_signal_connect_data(watch->pick, "notify::active-pad", G_CALLBACK(onChoice), hand(watch),
                          [](gpointer data, GClosure *) { drop(data); }, GConnectFlags{});
    GstPad *out = gst_element_get_static_pad(watch->pick, "src");
    watchEvents(out, recordOutput, watch);
    gst_object_unref(out);
    GstBus *bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, onStateChange, hand(watch), drop);

    sending.sender->replaceTrack(tone);
    EXPECT_TRUE(spin([&] {
        std::lock_guard<std::mutex> held(watch->lock);
        return watch->outSegment || watch->timedOut;
    }));
    watch->tell([&] { watch->fillerHeld = false; });
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(pipeline);

    std::lock_guard<std::mutex> held(watch->lock);
    EXPECT_FALSE(watch->timedOut);
    EXPECT_TRUE(watch->outSegment);
    EXPECT_FALSE(watch->segmentBeforeCaps);
}

} // namespace
} // namespace tazu::test
