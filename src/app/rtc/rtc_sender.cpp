#include "app/rtc/rtc_sender.h"

#include "app/rtc/rtc_media_track.h"
#include "app/rtc/rtc_native.h"
#include "app/rtc/rtc_send_chain.h"
#include "util/error.h"

namespace tazu {


RtcSender::RtcSender(RtcMediaKind kind, _GstElement *pipeline, _GstPad *pad)
    : _kind(kind), _filler(rtc::uniqueName("tazu-filler")) {
    const bool audio = kind == RtcMediaKind::audio;
    _source = GST_ELEMENT(gst_object_ref(
        gst_element_factory_make(audio ? "interaudiosrc" : "intervideosrc", nullptr)));
    _chain = GST_ELEMENT(gst_object_ref(rtc::makeSendChain(kind)));
    _channel = _filler;
    g_object_set(_source, "channel", _channel.constData(), nullptr);
    gst_bin_add_many(GST_BIN(pipeline), _source, _chain, nullptr);
    GstPad *out = gst_element_get_static_pad(_chain, "src");
    const bool linked = gst_element_link(_source, _chain) && gst_pad_link(out, pad) == GST_PAD_LINK_OK;
    gst_object_unref(out);
    if (!linked) {
        throw StateError(QStringLiteral("Отправка %1 не подключается")
                             .arg(audio ? QStringLiteral("звука") : QStringLiteral("видео")));
    }
    gst_element_sync_state_with_parent(_chain);
    rtc::startAligned(_source);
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
    if (_source != nullptr) {
        gst_object_unref(std::exchange(_source, nullptr));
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
    if (_source == nullptr) {
        return;
    }
    const bool sending = std::any_of(_parameters.encodings.begin(), _parameters.encodings.end(),
                                     [](const RtcEncoding &encoding) { return encoding.active; }) ||
                         _parameters.encodings.isEmpty();
    QByteArray wanted = _track && sending ? _track->liveChannel() : QByteArray();
    if (wanted.isEmpty()) {
        wanted = _filler;
    }
    if (wanted == _channel) {
        return;
    }
    // The source reads its channel only when it starts.
    _channel = wanted;
    gst_element_set_state(_source, GST_STATE_NULL);
    g_object_set(_source, "channel", _channel.constData(), nullptr);
    rtc::startAligned(_source);
}

} // namespace tazu
