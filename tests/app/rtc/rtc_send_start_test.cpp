// The sound a call sends before its encrypted transport is up.
#include "rtc_test_util.h"

#include "app/rtc/rtc_native.h"

#include <gst/gst.h>

#include <mutex>
#include <vector>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

// Counts what enters webrtcbin's sink pads, and how much of it came while
// the transport behind the pad was not yet connected.
class SentWatch final {
public:
    std::atomic<int> sent{0};
    std::atomic<int> early{0};

    explicit SentWatch(GstElement *webrtc) : _webrtc(webrtc) {
        _added = g_signal_connect(webrtc, "pad-added", G_CALLBACK(onPad), this);
    }
    ~SentWatch() {
        g_signal_handler_disconnect(_webrtc, _added);
        const std::lock_guard lock(_mutex);
        for (const auto &[pad, probe] : _probes) {
            gst_pad_remove_probe(pad, probe);
            gst_object_unref(pad);
        }
    }
    SentWatch(const SentWatch &) = delete;
    SentWatch &operator=(const SentWatch &) = delete;

private:
    static void onPad(GstElement *, GstPad *pad, gpointer data) {
        if (GST_PAD_DIRECTION(pad) != GST_PAD_SINK) {
            return;
        }
        auto *watch = static_cast<SentWatch *>(data);
        const gulong probe = gst_pad_add_probe(
            pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
            [](GstPad *at, GstPadProbeInfo *, gpointer data) {
                auto *watch = static_cast<SentWatch *>(data);
                if (rtc::transportStateAt(at) != GST_WEBRTC_DTLS_TRANSPORT_STATE_CONNECTED) {
                    ++watch->early;
                }
                ++watch->sent;
                return GST_PAD_PROBE_OK;
            },
            watch, nullptr);
        const std::lock_guard lock(watch->_mutex);
        watch->_probes.emplace_back(GST_PAD(gst_object_ref(pad)), probe);
    }

    GstElement *_webrtc;
    gulong _added = 0;
    std::mutex _mutex;
    std::vector<std::pair<GstPad *, gulong>> _probes;
};

TEST(RtcSendStart, NoSoundEntersTheConnectionBeforeItsEncryptionIsUpAndSoundFlowsOnceItIs) {
    RtcPair pair;
    SentWatch fromA(static_cast<GstElement *>(pair.a.pc->nativeElement()));
    SentWatch fromB(static_cast<GstElement *>(pair.b.pc->nativeElement()));
    // Held back until then, it would all go out at once when the link came
    // up, and the peer would hear a burst of old sound.
    ASSERT_TRUE(startToneCall(pair));
    EXPECT_TRUE(waitTone(pair.a, 660));
    // A second of sound each way: the sending went on past its start.
    EXPECT_TRUE(spin([&] { return fromA.sent > 50 && fromB.sent > 50; }));
    EXPECT_EQ(fromA.early, 0) << "of " << fromA.sent;
    EXPECT_EQ(fromB.early, 0) << "of " << fromB.sent;
}

} // namespace
} // namespace tazu::test
