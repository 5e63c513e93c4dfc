/*
 * Puts probes on the sink pads of a connection's webrtc element, where media enters it to be sent,
 * and steers them through one shared atomic flag. The pads are gathered once, in the constructor,
 * so ones added later are not covered.
 */
#include "rtp_drop.h"

#include "app/rtc/rtc_peer_connection.h"

#include <gst/gst.h>

namespace tazu::test {

RtpDrop::RtpDrop(RtcPeerConnection &pc) : _dropping(std::make_shared<std::atomic<bool>>(false)) {
    auto *webrtc = static_cast<GstElement *>(pc.nativeElement());
    GstIterator *pads = gst_element_iterate_sink_pads(webrtc);
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(pads, &item) == GST_ITERATOR_OK) {
        auto *pad = GST_PAD(g_value_get_object(&item));
        // Each probe owns a heap copy of the shared pointer, freed by its destroy callback, so the
        // flag lives as long as the probe can read it.
        const gulong id = gst_pad_add_probe(
            pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
            [](GstPad *, GstPadProbeInfo *, gpointer data) {
                return static_cast<std::shared_ptr<std::atomic<bool>> *>(data)->get()->load() ? GST_PAD_PROBE_DROP
                                                                                              : GST_PAD_PROBE_OK;
            },
            new std::shared_ptr<std::atomic<bool>>(_dropping),
            [](gpointer data) { delete static_cast<std::shared_ptr<std::atomic<bool>> *>(data); });
        // A reference of its own, since resetting `item` drops the iterator's one.
        _probes.append({gst_object_ref(pad), id});
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(pads);
}

RtpDrop::~RtpDrop() {
    for (const auto &[pad, id] : _probes) {
        gst_pad_remove_probe(GST_PAD(pad), id);
        gst_object_unref(pad);
    }
}

} // namespace tazu::test
