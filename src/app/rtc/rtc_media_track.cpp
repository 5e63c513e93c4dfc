#include "app/rtc/rtc_media_track.h"

#include "app/rtc/rtc_frame_feed.h"
#include "app/rtc/rtc_native.h"
#include "util/error.h"

#include <QUuid>

namespace tazu {

namespace {

// Senders read 48 kHz stereo; the preview is BGRx, as the renderer draws it.
constexpr const char *kAudioTail = "audioconvert ! audioresample ! audio/x-raw,rate=48000,channels=2 ! interaudiosink name=out";
constexpr const char *kVideoTail =
    "videoconvert ! tee name=split ! queue max-size-buffers=2 leaky=downstream ! intervideosink name=out "
    "split. ! queue max-size-buffers=1 leaky=downstream ! videoconvert ! video/x-raw,format=BGRx ! appsink name=preview";

} // namespace

RtcMediaTrack::RtcMediaTrack(RtcMediaKind kind, QString id)
    : _kind(kind), _id(std::move(id)), _frames(std::make_shared<rtc::FrameFeed>()) {}

std::shared_ptr<RtcMediaTrack> RtcMediaTrack::makeRemote(RtcMediaKind kind, const QString &id) {
    return std::shared_ptr<RtcMediaTrack>(new RtcMediaTrack(kind, id));
}

std::shared_ptr<RtcMediaTrack> RtcMediaTrack::makeLocal(RtcMediaKind kind, _GstElement *source) {
    gst_object_ref_sink(source);
    std::shared_ptr<RtcMediaTrack> track(new RtcMediaTrack(kind, QUuid::createUuid().toString(QUuid::WithoutBraces)));
    track->_channel = rtc::uniqueName(kind == RtcMediaKind::audio ? "tazu-audio" : "tazu-video");
    GstElement *tail = nullptr;
    try {
        tail = rtc::binOf(kind == RtcMediaKind::audio ? kAudioTail : kVideoTail);
    } catch (...) {
        gst_object_unref(source);
        throw;
    }
    GstElement *pipeline = GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr)));
    track->_pipeline = pipeline;
    gst_bin_add_many(GST_BIN(pipeline), source, tail, nullptr);
    gst_object_unref(source);
    GstElement *out = gst_bin_get_by_name(GST_BIN(tail), "out");
    g_object_set(out, "channel", track->_channel.constData(), nullptr);
    gst_object_unref(out);
    if (GstElement *preview = gst_bin_get_by_name(GST_BIN(tail), "preview")) {
        rtc::FrameFeed::attach(preview, track->_frames);
        gst_object_unref(preview);
    }
    if (!gst_element_link(source, tail) || gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        track->stop();
        throw StateError(QStringLiteral("Источник %1 не запускается")
                             .arg(kind == RtcMediaKind::audio ? QStringLiteral("звука") : QStringLiteral("видео")));
    }
    return track;
}

RtcMediaTrack::~RtcMediaTrack() {
    stop();
}

void RtcMediaTrack::setEnabled(bool enabled) {
    if (enabled != _enabled) {
        _enabled = enabled;
        emit changed();
    }
}

void RtcMediaTrack::stop() {
    if (_stopped) {
        return;
    }
    _stopped = true;
    _frames->close();
    if (_pipeline != nullptr) {
        rtc::stopPipeline(std::exchange(_pipeline, nullptr));
    }
    emit changed();
}

QByteArray RtcMediaTrack::liveChannel() const {
    return _enabled && !_stopped ? _channel : QByteArray();
}

void RtcMediaStream::add(const std::shared_ptr<RtcMediaTrack> &track) {
    if (!_tracks.contains(track)) {
        _tracks.append(track);
    }
}

void RtcMediaStream::remove(const std::shared_ptr<RtcMediaTrack> &track) {
    _tracks.removeAll(track);
}

} // namespace tazu
