/*
 * Runs a local track's capture: a source element feeds a tail bin that publishes the media on a
 * named inter channel and, for video, also as preview frames. GStreamer's threads post the first
 * buffer through the link to the event loop, where it completes `started` or a running
 * `switchInput`; errors come over the bus watch and either fail that switch or end the track.
 * `stop` is the single way down: it sets `_stopped` first, then cuts the frames, the link, the bus
 * watch and the pipeline. A remote track has just the id, the flags and the frame feed. The stream
 * class at the end keeps a plain list of tracks.
 */
#include "app/rtc/rtc_media_track.h"

#include "app/rtc/rtc_devices.h"
#include "app/rtc/rtc_frame_feed.h"
#include "app/rtc/rtc_native.h"
#include "util/error.h"
#include "util/on_worker.h"

#include <QUuid>

namespace tazu {

namespace {

// Senders read 48 kHz mono, as they encode it; the preview is BGRx, as the
// renderer draws it.
constexpr const char *kAudioTail = "audioconvert ! audioresample ! audio/x-raw,rate=48000,channels=1 ! interaudiosink name=out";
// `makeLocal` finds `out` and `preview` by these names. Each branch of the tee has its own queue,
// and a full queue drops its oldest buffer, so a slow preview stalls neither the source nor the
// senders' branch.
constexpr const char *kVideoTail =
    "videoconvert ! tee name=split ! queue max-size-buffers=2 leaky=downstream ! intervideosink name=out "
    "split. ! queue max-size-buffers=1 leaky=downstream ! videoconvert ! video/x-raw,format=BGRx ! appsink name=preview";

// A source's own refusals read as the capture errors callers sort by;
// anything else keeps its text.
QString errorText(GstMessage *message, bool own, RtcMediaKind kind) {
    // `own` tells that the message came from the track's source. A busy microphone, for example,
    // gives "NotReadableError: Could not start audio source", while the same code from another
    // element keeps GStreamer's text.
    GError *error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    QString text = error != nullptr ? QString::fromUtf8(error->message) : QStringLiteral("Источник остановился");
    // Codes have a meaning only within their domain, so the domain is compared before the switch.
    if (own && error != nullptr && error->domain == GST_RESOURCE_ERROR) {
        switch (error->code) {
        case GST_RESOURCE_ERROR_NOT_AUTHORIZED:
            text = QStringLiteral("NotAllowedError: Permission denied");
            break;
        case GST_RESOURCE_ERROR_NOT_FOUND:
            text = QStringLiteral("NotFoundError: Requested device not found");
            break;
        case GST_RESOURCE_ERROR_BUSY:
        case GST_RESOURCE_ERROR_OPEN_READ:
        case GST_RESOURCE_ERROR_OPEN_READ_WRITE:
            text = QStringLiteral("NotReadableError: Could not start %1 source")
                       .arg(kind == RtcMediaKind::audio ? QStringLiteral("audio") : QStringLiteral("video"));
            break;
        default:
            break;
        }
    }
    g_clear_error(&error);
    return text;
}

// A source may be a bin, and then the message names an element somewhere inside it.
bool cameFrom(GstMessage *message, GstElement *source) {
    return source != nullptr && (GST_MESSAGE_SRC(message) == GST_OBJECT(source) ||
                                 gst_object_has_as_ancestor(GST_MESSAGE_SRC(message), GST_OBJECT(source)));
}

// Returns a new reference that the caller must drop. The source needs a pad named `src`; for a bin
// that is a ghost pad.
GstPad *sourcePad(GstElement *source) {
    return gst_element_get_static_pad(source, "src");
}

} // namespace

RtcMediaTrack::RtcMediaTrack(RtcMediaKind kind, QString id)
    : _kind(kind), _id(std::move(id)), _frames(std::make_shared<rtc::FrameFeed>()) {}

// No channel, link or pipeline is set up, so `liveChannel` stays empty and `switchInput` refuses.
std::shared_ptr<RtcMediaTrack> RtcMediaTrack::makeRemote(RtcMediaKind kind, const QString &id) {
    return std::shared_ptr<RtcMediaTrack>(new RtcMediaTrack(kind, id));
}

std::shared_ptr<RtcMediaTrack> RtcMediaTrack::makeLocal(RtcMediaKind kind, _GstElement *source, _GstElement *shaping,
                                                        QString deviceId) {
    // Sinking gives this function real references, so the elements outlive a failure before the
    // pipeline takes them.
    gst_object_ref_sink(source);
    if (shaping != nullptr) {
        gst_object_ref_sink(shaping);
    }
    std::shared_ptr<RtcMediaTrack> track(new RtcMediaTrack(kind, QUuid::createUuid().toString(QUuid::WithoutBraces)));
    track->_deviceId = std::move(deviceId);
    track->_link = std::make_shared<rtc::Link<RtcMediaTrack>>();
    track->_link->owner = track;
    // Without `start`, posted events would pile up in the link's `early` list and `_onFlowing`
    // would never run.
    track->_link->start();
    track->_channel = rtc::uniqueName(kind == RtcMediaKind::audio ? "tazu-audio" : "tazu-video");
    GstElement *tail = nullptr;
    try {
        tail = rtc::binOf(kind == RtcMediaKind::audio ? kAudioTail : kVideoTail);
    } catch (...) {
        // The track does not hold the source yet, so its destructor would not release it.
        gst_object_unref(source);
        if (shaping != nullptr) {
            gst_object_unref(shaping);
        }
        throw;
    }
    GstElement *pipeline = GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr)));
    // Senders read the track on the system clock; a sound card's or sound
    // server's own clock would drift from it and tear the audio.
    rtc::onSystemClock(pipeline);
    // From here on `stop` releases both, also when this function throws. `_source` keeps the
    // reference taken above, and the bin adds its own.
    track->_pipeline = pipeline;
    track->_source = source;
    gst_bin_add_many(GST_BIN(pipeline), source, tail, nullptr);
    if (shaping != nullptr) {
        gst_bin_add(GST_BIN(pipeline), shaping);
    }
    GstBus *bus = gst_element_get_bus(pipeline);
    // The watch gets a raw pointer and does not keep the track alive; `stop` must remove it before
    // the track is gone.
    gst_bus_add_watch(bus, reinterpret_cast<GstBusFunc>(&RtcMediaTrack::_onBus), track.get());
    gst_object_unref(bus);
    GstElement *out = gst_bin_get_by_name(GST_BIN(tail), "out");
    g_object_set(out, "channel", track->_channel.constData(), nullptr);
    gst_object_unref(out);
    // The audio tail has no preview, so the lookup gives null there.
    if (GstElement *preview = gst_bin_get_by_name(GST_BIN(tail), "preview")) {
        rtc::FrameFeed::attach(preview, track->_frames);
        gst_object_unref(preview);
    }
    // Placed before the pipeline starts, or the first buffer could pass unseen and `started` would
    // go on waiting.
    track->_watch(source);
    const bool linked = shaping != nullptr ? gst_element_link_many(source, shaping, tail, nullptr)
                                           : gst_element_link(source, tail);
    // The pipeline holds its own reference to `shaping`, and the track does not need it again.
    if (shaping != nullptr) {
        gst_object_unref(shaping);
    }
    if (!linked || gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        // A source that refuses at once has said why on the bus.
        QString reason = QStringLiteral("Источник %1 не запускается")
                             .arg(kind == RtcMediaKind::audio ? QStringLiteral("звука") : QStringLiteral("видео"));
        GstBus *failures = gst_element_get_bus(pipeline);
        if (GstMessage *error = gst_bus_pop_filtered(failures, GST_MESSAGE_ERROR)) {
            reason = errorText(error, cameFrom(error, source), kind);
            gst_message_unref(error);
        }
        gst_object_unref(failures);
        track->stop();
        throw StateError(reason);
    }
    return track;
}

RtcMediaTrack::~RtcMediaTrack() {
    stop();
}

// The source's first buffer, told on the event loop.
void RtcMediaTrack::_watch(_GstElement *source) {
    struct Watch {
        std::shared_ptr<rtc::Link<RtcMediaTrack>> link;
        int generation;
    };
    // The probe runs on the streaming thread, posts and removes itself. It holds the link rather
    // than the track, so a buffer that comes after the track is gone does nothing.
    GstPad *pad = sourcePad(source);
    gst_pad_add_probe(
        pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
        [](GstPad *, GstPadProbeInfo *, gpointer data) {
            const auto *watch = static_cast<Watch *>(data);
            rtc::post(watch->link, [generation = watch->generation](RtcMediaTrack &track) {
                track._onFlowing(generation);
            });
            return GST_PAD_PROBE_REMOVE;
        },
        new Watch{_link, ++_generation}, [](gpointer data) { delete static_cast<Watch *>(data); });
    gst_object_unref(pad);
}

void RtcMediaTrack::_onFlowing(int generation) {
    // The first source has generation 1 and the one switched to has 2. A job posted with 1 that
    // arrives after the swap must not complete the switch for a device that has delivered nothing.
    if (generation != _generation) {
        return;
    }
    _flowing.complete();
    if (_switching) {
        _switching->complete();
    }
}

int RtcMediaTrack::_onBus(_GstBus *, _GstMessage *message, void *data) {
    auto *track = static_cast<RtcMediaTrack *>(data);
    // A source taken out (a failed switch) may still have told of its failure.
    const bool current = track->_pipeline != nullptr &&
                         gst_object_has_as_ancestor(GST_MESSAGE_SRC(message), GST_OBJECT(track->_pipeline));
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR && current) {
        const bool fromSource = cameFrom(message, track->_source);
        track->_onError(errorText(message, fromSource, track->_kind), fromSource);
    }
    return TRUE;
}

void RtcMediaTrack::_onError(const QString &reason, bool fromSource) {
    // A device that fails while it is being switched to leaves the old one.
    if (_switching && fromSource) {
        _switching->fail(std::make_exception_ptr(StateError(reason)));
        return;
    }
    end(reason);
}

void RtcMediaTrack::end(const QString &reason) {
    if (_stopped) {
        return;
    }
    _endReason = reason;
    // Failed before `stop`, which leaves `_flowing` alone, so that those waiting in `started` get
    // the reason. Listeners see `changed` first and `ended` after it.
    _flowing.fail(std::make_exception_ptr(StateError(reason)));
    stop();
    emit ended(reason);
}

QCoro::Task<void> RtcMediaTrack::started() {
    // A plain `stop` never settles `_flowing`, so waiting on it now would not end.
    if (_stopped && !_flowing.isCompleted()) {
        throw StateError(_endReason.isEmpty() ? QStringLiteral("Источник остановлен") : _endReason);
    }
    co_await _flowing;
}

// Runs on the event loop; the old source's thread is joined here, and the
// parts downstream of it keep running.
void RtcMediaTrack::_swapSource(_GstElement *source) {
    // The track takes its own reference to the new source and drops the old one's below. A caller
    // that may want the old source back must hold a reference of its own.
    GstElement *old = std::exchange(_source, GST_ELEMENT(gst_object_ref(source)));
    GstPad *oldPad = sourcePad(old);
    // Read while the link still stands, since this pad is where the new source goes.
    GstPad *into = gst_pad_get_peer(oldPad);
    gst_element_set_state(old, GST_STATE_NULL);
    if (into != nullptr) {
        gst_pad_unlink(oldPad, into);
    }
    gst_object_unref(oldPad);
    gst_bin_remove(GST_BIN(_pipeline), old);
    gst_object_unref(old);
    gst_bin_add(GST_BIN(_pipeline), source);
    // The new generation and its probe are in place before the source starts, so its first buffer
    // is counted as its own.
    _watch(source);
    GstPad *pad = sourcePad(source);
    if (into != nullptr) {
        gst_pad_link(pad, into);
        gst_object_unref(into);
    }
    gst_object_unref(pad);
    rtc::startAligned(source);
}

QCoro::Task<void> RtcMediaTrack::switchInput(std::optional<QString> deviceId) {
    if (_kind != RtcMediaKind::audio || _pipeline == nullptr) {
        throw StateError(QStringLiteral("Вход меняется только у своего микрофона"));
    }
    if (_switching) {
        throw StateError(QStringLiteral("Вход микрофона уже меняется"));
    }
    // Keeps the track alive across the waits below, even when its owners drop it.
    const std::shared_ptr<RtcMediaTrack> self = shared_from_this();
    const QString previous = _deviceId;
    const auto open = [deviceId] { return rtc::openInput(QStringLiteral("audioinput"), deviceId); };
    rtc::OpenedDevice opened = co_await onWorker<rtc::OpenedDevice>(open);
    gst_object_ref_sink(opened.element);
    std::unique_ptr<GstElement, decltype(&gst_object_unref)> held(opened.element, gst_object_unref);
    // The track may have been stopped while the device was opening, and then there is no pipeline
    // to put the source in.
    if (self->_stopped) {
        throw StateError(QStringLiteral("Микрофон уже остановлен"));
    }
    // The old source comes back when the new one fails.
    GstElement *old = GST_ELEMENT(gst_object_ref(self->_source));
    std::unique_ptr<GstElement, decltype(&gst_object_unref)> kept(old, gst_object_unref);
    // Set before the swap: an error from the new source then fails the switch instead of ending
    // the track.
    self->_switching = Completer<void>();
    self->_swapSource(held.get());
    std::exception_ptr failure;
    try {
        co_await *self->_switching;
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared before the old source returns, so that an error from it ends the track as usual.
    self->_switching.reset();
    if (!failure) {
        self->_deviceId = opened.deviceId;
        co_return;
    }
    // `stop` also fails a running switch, and after it the pipeline is already null.
    if (!self->_stopped) {
        self->_swapSource(old);
    }
    self->_deviceId = previous;
    std::rethrow_exception(failure);
}

// The pipeline keeps running either way; what changes is the answer of `liveChannel`, which
// listeners can read again on `changed`.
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
    // Set first, so that a second call, the destructor's included, returns at once and whatever
    // the steps below wake sees a stopped track.
    _stopped = true;
    _frames->close();
    if (_link) {
        // Jobs already queued for the event loop are dropped when their turn comes.
        _link->closed = true;
    }
    if (_switching) {
        _switching->fail(std::make_exception_ptr(StateError(QStringLiteral("Микрофон остановлен"))));
    }
    if (_pipeline != nullptr) {
        GstBus *bus = gst_element_get_bus(_pipeline);
        gst_bus_remove_watch(bus);
        gst_object_unref(bus);
        // Hands over the track's reference; the pipeline itself goes down later, on another
        // thread.
        rtc::stopPipeline(std::exchange(_pipeline, nullptr));
    }
    if (_source != nullptr) {
        gst_object_unref(std::exchange(_source, nullptr));
    }
    emit changed();
}

QByteArray RtcMediaTrack::liveChannel() const {
    return _enabled && !_stopped ? _channel : QByteArray();
}

// Tracks are compared by pointer: adding one twice keeps one entry, and removing an absent one
// changes nothing.
void RtcMediaStream::add(const std::shared_ptr<RtcMediaTrack> &track) {
    if (!_tracks.contains(track)) {
        _tracks.append(track);
    }
}

void RtcMediaStream::remove(const std::shared_ptr<RtcMediaTrack> &track) {
    _tracks.removeAll(track);
}

} // namespace tazu
