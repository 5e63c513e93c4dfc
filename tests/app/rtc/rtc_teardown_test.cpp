/*
 * Checks that connections can be closed at awkward moments: with received media blocked before its
 * first buffer, with an operation or the engine's start still pending, and over repeated cycles.
 * The first test holds the sinks in side b's pipeline with pad probes, which freezes a moment that
 * normally passes too quickly to look at. The cycle tests leave their steps and expectations to
 * the shared runners. The tests that call `close()` themselves end by waiting for
 * `RtcPeerConnection::stopping()` to reach zero, so a stop that hangs fails the test.
 */
#include "rtc_teardown_cycles.h"
#include "rtc_test_util.h"

#include "app/data/qstring_print.h"
#include "support/run_sync.h"
#include "util/error.h"

#include <gst/gst.h>

#include <mutex>
#include <vector>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

// Holds the first data at the pads of the sinks a connection adds for what
// it receives, as a loaded machine may for a while.
struct HeldSinks {
    // Guards `probes`: the signal handler runs on whichever thread adds the element, while the
    // test thread calls `release`.
    std::mutex mutex;
    // Each pad carries the reference taken in `onAdded`; the id is what removes its probe again.
    std::vector<std::pair<GstPad *, gulong>> probes;
    std::atomic<int> waiting{0};

    static void onAdded(GstBin *, GstBin *, GstElement *element, gpointer data) {
        // An element made without a factory leaves the name null; `g_strcmp0` accepts that and the
        // element is skipped.
        GstElementFactory *made = gst_element_get_factory(element);
        const gchar *factory = made != nullptr ? gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(made)) : nullptr;
        if (g_strcmp0(factory, "interaudiosink") != 0 && g_strcmp0(factory, "appsink") != 0) {
            return;
        }
        auto *held = static_cast<HeldSinks *>(data);
        GstPad *pad = gst_element_get_static_pad(element, "sink");
        // Blocking on buffers only lets caps and other events through, so the sink is set up but
        // gets no data.
        const gulong probe = gst_pad_add_probe(
            pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BLOCK | GST_PAD_PROBE_TYPE_BUFFER),
            [](GstPad *, GstPadProbeInfo *, gpointer waiting) {
                ++*static_cast<std::atomic<int> *>(waiting);
                // OK from a blocking probe keeps the pad blocked; the streaming thread goes on
                // when `release` removes the probe.
                return GST_PAD_PROBE_OK;
            },
            &held->waiting, nullptr);
        const std::lock_guard lock(held->mutex);
        held->probes.emplace_back(pad, probe);
    }

    void release() {
        const std::lock_guard lock(mutex);
        // The probe goes before the reference, since the pad has to be alive for the removal.
        // Clearing the list afterwards makes a second call harmless.
        for (const auto &[pad, probe] : probes) {
            gst_pad_remove_probe(pad, probe);
            gst_object_unref(pad);
        }
        probes.clear();
    }
};

TEST(RtcTeardown, ReceivedMediaWaitingForItsFirstDataKeepsTheCallPlayingAndItsStopFinishes) {
    RtcPair pair;
    HeldSinks held;
    // `gst_element_get_parent` returns a reference, which keeps the pipeline valid until the unref
    // below.
    GstElement *pipeline = GST_ELEMENT(gst_element_get_parent(static_cast<GstElement *>(pair.b.pc->nativeElement())));
    // Connected before negotiation, so that the sinks added for received media are caught as they
    // appear.
    const gulong watch = g_signal_connect(pipeline, "deep-element-added", G_CALLBACK(HeldSinks::onAdded), &held);
    for (RtcSide *side : {&pair.a, &pair.b}) {
        side->pc->addTrack(side->tone(side == &pair.a ? 440 : 660));
        side->pc->addTrack(side->colour(0xff808080));
    }
    runSync(pair.negotiate(pair.a));
    // A sink that would preroll makes the whole pipeline wait for it, and a
    // stop then deadlocks with the pipeline's own way back to playing.
    EXPECT_TRUE(spin([&] { return held.waiting >= 2; }));
    GstState state = GST_STATE_VOID_PENDING;
    // A zero timeout reads the state without waiting: a pipeline still waiting for a preroll would
    // answer ASYNC here, not SUCCESS.
    EXPECT_EQ(gst_element_get_state(pipeline, &state, nullptr, 0), GST_STATE_CHANGE_SUCCESS);
    EXPECT_EQ(state, GST_STATE_PLAYING);
    // The watch ends before the release, so no later sink can get a probe that nothing would
    // remove.
    g_signal_handler_disconnect(pipeline, watch);
    held.release();
    gst_object_unref(pipeline);
    pair.b.pc->close();
    EXPECT_TRUE(spin([] { return RtcPeerConnection::stopping() == 0; }));
}

// The second cycle sets the baseline, so eight more follow it: one thread or descriptor lost per
// cycle would show as eight extra.
TEST(RtcTeardown, TenCyclesClosedFromEverywhereLeaveNothingBehind) {
    runTeardownCycles(10);
}

TEST(RtcTeardown, TenMediaCyclesClosedFromHandlersLeaveNothingBehind) {
    runMediaTeardownCycles(10);
}

TEST(RtcTeardown, AnEngineGoneWhileItsStartIsPendingFailsTheWaitingCall) {
    // QCoro tasks start eagerly, so the call is already under way when the engine is destroyed.
    auto engine = std::make_unique<RtcEngine>(loopbackOptions());
    QCoro::Task<std::shared_ptr<RtcPeerConnection>> pending = engine->createPeerConnection(Json::array());
    engine.reset();
    EXPECT_THROW(runSync(std::move(pending)), StateError);
}

TEST(RtcTeardown, AnOperationPendingAtCloseFails) {
    RtcEngine engine(loopbackOptions());
    // This connection only supplies a genuine offer for the second round, and is closed before the
    // rounds start.
    const auto peer = runSync(engine.createPeerConnection(Json::array()));
    peer->createDataChannel(QStringLiteral("file"), fileChannelInit());
    const RtcSessionDescription peerOffer = runSync(peer->createOffer(RtcOfferOptions{}));
    peer->close();
    // Round 0 closes while an offer is being created, round 1 while the peer's offer is being
    // applied.
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which);
        auto pc = runSync(engine.createPeerConnection(Json::array()));
        auto channel = pc->createDataChannel(QStringLiteral("file"), fileChannelInit());
        // The lambda captures nothing: parameters are copied into the coroutine frame, while
        // captures would die with the temporary lambda at the end of this statement.
        QCoro::Task<void> pending = [](std::shared_ptr<RtcPeerConnection> pc,
                                       std::optional<RtcSessionDescription> offer) -> QCoro::Task<void> {
            if (offer) {
                co_await pc->setRemoteDescription(*offer);
            } else {
                co_await pc->createOffer(RtcOfferOptions{});
            }
        }(pc, which == 0 ? std::nullopt : std::optional(peerOffer));
        pc->close();
        // A repeated close must be accepted and must not change how the pending call fails.
        pc->close();
        try {
            runSync(std::move(pending));
            ADD_FAILURE() << "no error";
        } catch (const StateError &error) {
            EXPECT_EQ(error.message(), QStringLiteral("соединение закрыто"));
        }
        // Calls made after the close fail as well, on the connection and on a channel created
        // before it.
        EXPECT_THROW(runSync(pc->createOffer(RtcOfferOptions{})), StateError);
        EXPECT_THROW(channel->sendText(QStringLiteral("x")), StateError);
    }
    EXPECT_TRUE(spin([] { return RtcPeerConnection::stopping() == 0; }));
}

} // namespace
} // namespace tazu::test
