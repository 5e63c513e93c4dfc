#include "app/rtc/rtc_audio_output.h"

#include "app/rtc/rtc_native.h"
#include "util/error.h"

#include <QDebug>

namespace tazu::rtc {

namespace {

// The sound server's own sink: the automatic choice would try every other
// kind of output in turn when the server is away, each printing its own
// complaints.
constexpr const char *kDesktopSink = "pulsesink";
constexpr int kMixRate = 48000;
constexpr const char *kMixFormat = "audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=2";

gboolean onBus(GstBus *, GstMessage *message, gpointer data) {
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError *error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        static_cast<AudioOutput *>(data)->reportFailure(error != nullptr ? QString::fromUtf8(error->message)
                                                                         : QString());
        g_clear_error(&error);
    }
    return TRUE;
}

// The sink's latency counts once it has its format (when the feed's first
// buffer comes, its format went ahead), and the mix's once every input has
// its own (`addInput`).
void latencyOnceFed(GstElement *pipeline) {
    GstElement *feed = gst_bin_get_by_name(GST_BIN(pipeline), "feed");
    GstPad *pad = gst_element_get_static_pad(feed, "src");
    latencyAfterFirstBuffer(pad);
    gst_object_unref(pad);
    gst_object_unref(feed);
}

// A mix of silent inputs comes out marked as a gap, and the sound server's
// sink writes nothing for a gap: its stream runs dry meanwhile, and the
// first sound after that lands where the stream lost its place, heard as a
// short burst and then a pause. Silence is played as silence.
GstPadProbeReturn playGaps(GstPad *, GstPadProbeInfo *info, gpointer) {
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_GAP)) {
        buffer = gst_buffer_make_writable(buffer);
        GST_BUFFER_FLAG_UNSET(buffer, GST_BUFFER_FLAG_GAP);
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
    }
    return GST_PAD_PROBE_OK;
}

// The swap of sinks, done on the streaming thread while the feed is held.
GstPadProbeReturn swapSink(GstPad *feed, GstPadProbeInfo *, gpointer data) {
    auto *next = static_cast<GstElement *>(data);
    GstElement *owner = gst_pad_get_parent_element(feed);
    GstBin *pipeline = owner != nullptr ? GST_BIN(gst_object_get_parent(GST_OBJECT(owner))) : nullptr;
    if (owner != nullptr) {
        gst_object_unref(owner);
    }
    if (pipeline == nullptr) {
        return GST_PAD_PROBE_REMOVE;
    }
    if (GstPad *into = gst_pad_get_peer(feed)) {
        GstElement *old = gst_pad_get_parent_element(into);
        gst_pad_unlink(feed, into);
        gst_object_unref(into);
        if (old != nullptr) {
            gst_element_set_state(old, GST_STATE_NULL);
            gst_bin_remove(pipeline, old);
            gst_object_unref(old);
        }
    }
    gst_bin_add(pipeline, next);
    gst_object_unref(pipeline);
    GstPad *pad = gst_element_get_static_pad(next, "sink");
    if (pad != nullptr) {
        gst_pad_link(feed, pad);
        gst_object_unref(pad);
    }
    gst_element_sync_state_with_parent(next);
    latencyAfterFirstBuffer(feed);
    return GST_PAD_PROBE_REMOVE;
}

} // namespace

AudioOutput::AudioOutput(const QString &sink)
    : _probe(uniqueName("tazu-echo")), _sinkLine(sink.isEmpty() ? QByteArray(kDesktopSink) : sink.toUtf8()) {}

void AudioOutput::prepare() {
    if (_pipeline != nullptr || _failed) {
        return;
    }
    // A silent input keeps the mixer producing while a call's peers send
    // nothing. The mix has one fixed format: a swapped output must not
    // renegotiate it while buffers of the old format are still queued in
    // the mixer.
    const QByteArray period = QByteArray::number(kSoundPeriod);
    const QByteArray line = "audiotestsrc is-live=true wave=silence samplesperbuffer=" +
                            QByteArray::number(kMixRate * kSoundPeriod / GST_SECOND) + " ! " + kMixFormat +
                            " ! audiomixer name=mix output-buffer-duration=" + period + " ! " + kMixFormat +
                            " ! audioconvert ! "
                            "audioresample ! webrtcechoprobe name=" +
                            _probe + " ! audioconvert ! audioresample name=feed ! " +
                            _sinkLine + " name=out";
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(line.constData(), &error);
    if (pipeline == nullptr || error != nullptr) {
        const QString reason = error != nullptr ? QString::fromUtf8(error->message) : QString();
        g_clear_error(&error);
        if (pipeline != nullptr) {
            gst_object_unref(pipeline);
        }
        reportFailure(reason);
        return;
    }
    _pipeline = GST_ELEMENT(gst_object_ref_sink(pipeline));
    // The echo probe and the microphones' cancellers compare times of the
    // system clock, which the microphones' pipelines run on.
    onSystemClock(_pipeline);
    GstElement *probe = gst_bin_get_by_name(GST_BIN(_pipeline), _probe.constData());
    probeOnClockTime(probe);
    gst_object_unref(probe);
    paceSound(_pipeline);
    _mixer = gst_bin_get_by_name(GST_BIN(_pipeline), "mix");
    GstPad *mixed = gst_element_get_static_pad(_mixer, "src");
    gst_pad_add_probe(mixed, GST_PAD_PROBE_TYPE_BUFFER, playGaps, nullptr, nullptr);
    gst_object_unref(mixed);
    // A sink that waits for its first buffer leaves the end of each start to
    // a GStreamer thread, which then sets every element playing again: an
    // input being taken out at that moment, already stopped, would start
    // once more and be dropped while playing.
    startWithoutPreroll(sink());
    GstBus *bus = gst_element_get_bus(_pipeline);
    gst_bus_add_watch(bus, onBus, this);
    gst_object_unref(bus);
}

void AudioOutput::start() {
    prepare();
    if (_pipeline == nullptr || _running) {
        return;
    }
    _running = true;
    latencyOnceFed(_pipeline);
    if (gst_element_set_state(_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        reportFailure(QString());
    }
}

void AudioOutput::_stop() {
    if (!_running) {
        return;
    }
    _running = false;
    // Stopped here rather than off the event loop: nothing of the output
    // waits on the loop, and a call that starts next must find it stopped.
    gst_element_set_state(_pipeline, GST_STATE_NULL);
    // This run's failure is told again when the next run fails too.
    GstBus *bus = gst_element_get_bus(_pipeline);
    gst_bus_set_flushing(bus, TRUE);
    gst_bus_set_flushing(bus, FALSE);
    gst_object_unref(bus);
    _failed = false;
}

AudioOutput::~AudioOutput() {
    if (_pipeline == nullptr) {
        return;
    }
    GstBus *bus = gst_element_get_bus(_pipeline);
    gst_bus_remove_watch(bus);
    gst_object_unref(bus);
    for (auto &[channel, input] : _inputs) {
        for (GstElement *element : {input.source, input.convert, input.resample}) {
            gst_object_unref(element);
        }
    }
    gst_object_unref(_mixer);
    stopPipeline(_pipeline);
}

_GstElement *AudioOutput::sink() const {
    if (_pipeline == nullptr) {
        return nullptr;
    }
    GstElement *out = gst_bin_get_by_name(GST_BIN(_pipeline), "out");
    if (out != nullptr) {
        gst_object_unref(out);
    }
    return out;
}

void AudioOutput::route(_GstElement *device) {
    GstElement *next = device;
    if (next == nullptr) {
        next = gst_parse_bin_from_description((_sinkLine + " name=out").constData(), TRUE, nullptr);
    }
    if (next == nullptr) {
        return;
    }
    gst_object_ref_sink(next);
    paceSound(next);
    prepare();
    if (_pipeline == nullptr) {
        gst_object_unref(next);
        return;
    }
    startWithoutPreroll(next);
    GstElement *feed = gst_bin_get_by_name(GST_BIN(_pipeline), "feed");
    GstPad *pad = gst_element_get_static_pad(feed, "src");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BLOCK_DOWNSTREAM, swapSink, next, gst_object_unref);
    gst_object_unref(pad);
    gst_object_unref(feed);
}

void AudioOutput::reportFailure(const QString &reason) {
    if (!_failed) {
        _failed = true;
        qWarning().noquote() << QStringLiteral("Звук собеседника не выводится: %1").arg(reason);
    }
}

QByteArray AudioOutput::addInput() {
    const QByteArray channel = uniqueName("tazu-heard");
    start();
    if (_pipeline == nullptr) {
        return channel;
    }
    GstElement *input = gst_element_factory_make("interaudiosrc", nullptr);
    GstElement *convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement *resample = gst_element_factory_make("audioresample", nullptr);
    g_object_set(input, "channel", channel.constData(), "period-time", kSoundPeriod, nullptr);
    gst_bin_add_many(GST_BIN(_pipeline), input, convert, resample, nullptr);
    if (gst_element_link_many(input, convert, resample, _mixer, nullptr)) {
        GstPad *mixed = gst_element_get_static_pad(resample, "src");
        latencyAfterFirstBuffer(mixed);
        gst_object_unref(mixed);
        gst_element_sync_state_with_parent(resample);
        gst_element_sync_state_with_parent(convert);
        startAligned(input);
    }
    _inputs.emplace(channel, Input{GST_ELEMENT(gst_object_ref(input)), GST_ELEMENT(gst_object_ref(convert)),
                                   GST_ELEMENT(gst_object_ref(resample))});
    return channel;
}
void AudioOutput::removeInput(const QByteArray &channel) {
    const auto it = _inputs.find(channel);
    if (it == _inputs.end()) {
        return;
    }
    const Input input = it->second;
    _inputs.erase(it);
    GstPad *out = gst_element_get_static_pad(input.resample, "src");
    GstPad *mixed = gst_pad_get_peer(out);
    // A mixer not taking buffers (its output held up) keeps the input's
    // thread waiting inside it, and stopping the input waits for that
    // thread; the flushed pad sends it back.
    if (mixed != nullptr) {
        gst_pad_send_event(mixed, gst_event_new_flush_start());
    }
    for (GstElement *element : {input.source, input.convert, input.resample}) {
        gst_element_set_state(element, GST_STATE_NULL);
        gst_bin_remove(GST_BIN(_pipeline), element);
        gst_object_unref(element);
    }
    if (mixed != nullptr) {
        gst_element_release_request_pad(_mixer, mixed);
        gst_object_unref(mixed);
    }
    gst_object_unref(out);
    if (_inputs.empty()) {
        _stop();
    }
}

} // namespace tazu::rtc
