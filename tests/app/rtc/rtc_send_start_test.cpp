// The sound a call sends before its encrypted transport is up.
#include "pad_probes.h"
#include "rtc_test_util.h"

#include "app/rtc/rtc_native.h"

#include <gst/gst.h>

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
    ~SentWatch() { g_signal_handler_disconnect(_webrtc, _added); }
    SentWatch(const SentWatch &) = delete;
    SentWatch &operator=(const SentWatch &) = delete;

private:
    static void onPad(GstElement *, GstPad *pad, gpointer data) {
        if (GST_PAD_DIRECTION(pad) != GST_PAD_SINK) {
            return;
        }
        auto *watch = static_cast<SentWatch *>(data);
        watch->_probes.add(
            pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
            [](GstPad *at, GstPadProbeInfo *, gpointer data) {
                auto *watch = static_cast<SentWatch *>(data);
                if (rtc::transportStateAt(at) != GST_WEBRTC_DTLS_TRANSPORT_STATE_CONNECTED) {
                    ++watch->early;
                }
                ++watch->sent;
                return GST_PAD_PROBE_OK;
            },
            watch);
    }

    GstElement *_webrtc;
    gulong _added = 0;
    PadProbes _probes;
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
