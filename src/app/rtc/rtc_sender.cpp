#include "app/rtc/rtc_sender.h"

#include "app/rtc/rtc_media_track.h"
#include "app/rtc/rtc_native.h"
#include "app/rtc/rtc_send_chain.h"
#include "util/error.h"

namespace tazu {


namespace {

// Filler runs beside the track's inter source, and a selector picks:
// switching to filler then never waits for a source to start. It makes its
// silence one encoder frame at a time: it wakes for each piece even while
// the track is picked.
constexpr const char *kAudioFront = "audiotestsrc name=filler is-live=true wave=silence ! pick.sink_0 "
                                    "interaudiosrc name=inter ! pick.sink_1 "
                                    "input-selector name=pick sync-streams=false";
constexpr const char *kVideoFront = "videotestsrc name=filler is-live=true pattern=black ! "
                                    "capsfilter caps=\"video/x-raw,width=320,height=240,framerate=15/1\" ! pick.sink_0 "
                                    "intervideosrc name=inter ! pick.sink_1 "
                                    "input-selector name=pick sync-streams=false";

GstElement *child(GstElement *bin, const char *name) {
    GstElement *found = gst_bin_get_by_name(GST_BIN(bin), name);
    gst_object_unref(found);
    return found;
}

// The connection holds its first packet until its encryption is set up, and
// with it the thread of the live sources behind: let go, they would send
// all the sound of that wait at once, and the peer would hear it late, as a
// burst. Sound made before the link is up is dropped instead.
GstPadProbeReturn soundOnceConnected(GstPad *pad, GstPadProbeInfo *, gpointer) {
    GstPad *peer = gst_pad_get_peer(pad);
    const bool up = peer != nullptr && rtc::transportStateAt(peer) == GST_WEBRTC_DTLS_TRANSPORT_STATE_CONNECTED;
    if (peer != nullptr) {
        gst_object_unref(peer);
    }
    return up ? GST_PAD_PROBE_REMOVE : GST_PAD_PROBE_DROP;
}

} // namespace

RtcSender::RtcSender(RtcMediaKind kind, _GstElement *pipeline, _GstPad *pad, quint32 ssrc) : _kind(kind) {
    const bool audio = kind == RtcMediaKind::audio;
    _front = GST_ELEMENT(gst_object_ref(rtc::binOf(audio ? kAudioFront : kVideoFront)));
    _chain = GST_ELEMENT(gst_object_ref(rtc::makeSendChain(kind)));
    g_object_set(child(_chain, "pay"), "ssrc", static_cast<guint>(ssrc), nullptr);
    if (audio) {
        g_object_set(child(_front, "inter"), "period-time", rtc::kSoundPeriod, nullptr);
        g_object_set(child(_front, "filler"), "samplesperbuffer", rtc::kAudioFrameSamples, nullptr);
    }
    gst_bin_add_many(GST_BIN(pipeline), _front, _chain, nullptr);
    GstPad *out = gst_element_get_static_pad(_chain, "src");
    const bool linked = gst_element_link(_front, _chain) && gst_pad_link(out, pad) == GST_PAD_LINK_OK;
    if (linked && audio) {
        gst_pad_add_probe(out, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                          soundOnceConnected, nullptr, nullptr);
    }
    gst_object_unref(out);
    if (!linked) {
        throw StateError(QStringLiteral("Отправка %1 не подключается")
                             .arg(audio ? QStringLiteral("звука") : QStringLiteral("видео")));
    }
    gst_element_sync_state_with_parent(_chain);
    // Chosen before any source starts; see `_refresh`.
    _select(false);
    // A video sender that never carried a picture sends nothing: the peer
    // has no frame to cover with black, and a voice call then encodes none.
    _idle = !audio;
    for (const char *source : {"filler", "inter"}) {
        if (_idle) {
            gst_element_set_locked_state(child(_front, source), TRUE);
        } else {
            rtc::startAligned(child(_front, source));
        }
    }
    gst_element_sync_state_with_parent(_front);
}

void RtcSender::_wake() {
    _idle = false;
    GstElement *filler = child(_front, "filler");
    gst_element_set_locked_state(filler, FALSE);
    rtc::startAligned(filler);
}

void RtcSender::_select(bool track) {
    GstElement *pick = child(_front, "pick");
    GstPad *input = gst_element_get_static_pad(pick, track ? "sink_1" : "sink_0");
    g_object_set(pick, "active-pad", input, nullptr);
    gst_object_unref(input);
}

RtcSender::~RtcSender() {
    _detach();
}

void RtcSender::_detach() {
    QObject::disconnect(_watch);
    _track.reset();
    if (_transceiver != nullptr) {
        gst_object_unref(std::exchange(_transceiver, nullptr));
    }
    if (_front != nullptr) {
        gst_object_unref(std::exchange(_front, nullptr));
        gst_object_unref(std::exchange(_chain, nullptr));
    }
}

void RtcSender::replaceTrack(const std::shared_ptr<RtcMediaTrack> &track) {
    if (track && track->kind() != _kind) {
        throw StateError(QStringLiteral("Дорожка другого вида"));
    }
    QObject::disconnect(_watch);
    _track = track;
    if (_track) {
        _watch = connect(_track.get(), &RtcMediaTrack::changed, this, &RtcSender::_refresh);
    }
    _refresh();
}

void RtcSender::setParameters(const RtcSendParameters &parameters) {
    _parameters = parameters;
    if (_chain != nullptr) {
        rtc::applySendParameters(_chain, parameters);
    }
    _refresh();
}

void RtcSender::_refresh() {
    if (_front == nullptr || (_idle && !_track)) {
        return;
    }
    if (_idle) {
        _wake();
    }
    const bool sending = _parameters.encodings.isEmpty() ||
                         std::any_of(_parameters.encodings.begin(), _parameters.encodings.end(),
                                     [](const RtcEncoding &encoding) { return encoding.active; });
    const QByteArray wanted = _track && sending ? _track->liveChannel() : QByteArray();
    if (wanted.isEmpty() || wanted == _channel) {
        _select(!wanted.isEmpty());
        return;
    }
    // The source reads its channel only when it starts. It is chosen while
    // stopped: the selector holds back the caps of an input that is not
    // chosen, and an input chosen between its caps and its segment sends
    // the segment on first, so the encoder would get a segment before any
    // format.
    _channel = wanted;
    GstElement *inter = child(_front, "inter");
    gst_element_set_state(inter, GST_STATE_NULL);
    g_object_set(inter, "channel", _channel.constData(), nullptr);
    _select(true);
    // Held stopped while the sender was idle; from now on it follows the pipeline.
    gst_element_set_locked_state(inter, FALSE);
    rtc::startAligned(inter);
}

} // namespace tazu
