#include "app/rtc/rtc_native.h"

#include "util/error.h"

namespace tazu::rtc {

namespace {

std::atomic<int> stopping{0};

gboolean flushPad(GstElement *, GstPad *pad, gpointer) {
    gst_pad_send_event(pad, gst_event_new_flush_start());
    return TRUE;
}

// Flushes the inputs of every element under `bin` that `factory` made.
// `settle` also waits out a buffer the element is taking at this moment.
void flushInputsOf(GstElement *bin, const char *factory, bool settle) {
    GstIterator *elements = gst_bin_iterate_recurse(GST_BIN(bin));
    GValue item = G_VALUE_INIT;
    for (GstIteratorResult step = gst_iterator_next(elements, &item);
         step == GST_ITERATOR_OK || step == GST_ITERATOR_RESYNC; step = gst_iterator_next(elements, &item)) {
        if (step == GST_ITERATOR_RESYNC) {
            // Flushing an element twice does no harm.
            gst_iterator_resync(elements);
            continue;
        }
        auto *element = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory *made = gst_element_get_factory(element);
        if (made != nullptr && g_strcmp0(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(made)), factory) == 0) {
            gst_element_foreach_sink_pad(element, flushPad, nullptr);
            GstPad *sink = settle ? gst_element_get_static_pad(element, "sink") : nullptr;
            if (sink != nullptr) {
                // A flushing pad takes no more buffers once the one being
                // taken now is done, and that one holds the stream lock.
                GST_PAD_STREAM_LOCK(sink);
                GST_PAD_STREAM_UNLOCK(sink);
                gst_object_unref(sink);
            }
        }
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(elements);
}

// The data channels' SCTP elements, quietened before a connection stops.
// The decoder takes its outputs down before it stops listening to the
// association, and a message the peer is still sending that arrives in
// between finds no output: the engine aborts the process. The encoder
// waits for room that a gone peer never makes, which would hold the stop
// for good.
void quietenSctp(GstElement *bin) {
    flushInputsOf(bin, "sctpdec", true);
    flushInputsOf(bin, "sctpenc", false);
}

// `element` and, for a bin, every element inside it.
template<typename Visit>
void forEachWithin(GstElement *element, Visit visit) {
    visit(element);
    if (!GST_IS_BIN(element)) {
        return;
    }
    GstIterator *children = gst_bin_iterate_recurse(GST_BIN(element));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(children, &item) == GST_ITERATOR_OK) {
        visit(GST_ELEMENT(g_value_get_object(&item)));
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(children);
}

// A pad held until its pipeline's latency is set, and the probe holding it.
struct Held {
    GstPad *pad;
    gulong probe;
};

// Off the streaming thread: the query and the event it sends go through the
// pipeline's every sink. A `held` pad is let go once the latency is set;
// a pipeline stopping meanwhile flushes it, and the probe goes with it then.
void latencySoon(GstElement *element, Held *held = nullptr) {
    GstObject *top = GST_OBJECT(gst_object_ref(element));
    while (GstObject *up = gst_object_get_parent(top)) {
        gst_object_unref(top);
        top = up;
    }
    gst_element_call_async(
        GST_ELEMENT(top),
        [](GstElement *pipeline, gpointer data) {
            if (GST_IS_BIN(pipeline)) {
                gst_bin_recalculate_latency(GST_BIN(pipeline));
            }
            if (auto *held = static_cast<Held *>(data)) {
                gst_pad_remove_probe(held->pad, held->probe);
            }
        },
        held,
        [](gpointer data) {
            if (auto *held = static_cast<Held *>(data)) {
                gst_object_unref(held->pad);
                delete held;
            }
        });
    gst_object_unref(top);
}

// Moves each segment passing `element`'s pad `name` by the element's base
// time, on (`sign` +1) or back (-1), from a plain one when `plain`: the base
// time is the clock's time at the pipeline's running time zero.
void segmentsMovedBy(GstElement *element, const char *name, int sign, bool plain) {
    struct Move {
        GstElement *element;
        int sign;
        bool plain;
    };
    GstPad *pad = gst_element_get_static_pad(element, name);
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
        [](GstPad *, GstPadProbeInfo *info, gpointer data) {
            GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
            if (GST_EVENT_TYPE(event) != GST_EVENT_SEGMENT) {
                return GST_PAD_PROBE_OK;
            }
            const auto *move = static_cast<const Move *>(data);
            GstSegment segment;
            if (move->plain) {
                gst_segment_init(&segment, GST_FORMAT_TIME);
            } else {
                const GstSegment *got = nullptr;
                gst_event_parse_segment(event, &got);
                gst_segment_copy_into(got, &segment);
            }
            const auto base = static_cast<gint64>(gst_element_get_base_time(move->element));
            gst_segment_offset_running_time(&segment, GST_FORMAT_TIME, move->sign * base);
            GstEvent *moved = gst_event_new_segment(&segment);
            gst_event_set_seqnum(moved, gst_event_get_seqnum(event));
            gst_event_unref(event);
            GST_PAD_PROBE_INFO_DATA(info) = moved;
            return GST_PAD_PROBE_OK;
        },
        new Move{element, sign, plain}, [](gpointer data) { delete static_cast<Move *>(data); });
    gst_object_unref(pad);
}

} // namespace

void stopPipeline(GstElement *pipeline, GstElement *first) {
    ++stopping;
    g_object_weak_ref(G_OBJECT(pipeline), [](gpointer, GObject *) { --stopping; }, nullptr);
    gst_element_call_async(
        pipeline,
        [](GstElement *element, gpointer data) {
            quietenSctp(element);
            if (data != nullptr) {
                // Locked, or the pipeline's own steps down would start it again.
                gst_element_set_locked_state(GST_ELEMENT(data), TRUE);
                gst_element_set_state(GST_ELEMENT(data), GST_STATE_NULL);
            }
            gst_element_set_state(element, GST_STATE_NULL);
        },
        first != nullptr ? gst_object_ref(first) : nullptr, [](gpointer data) {
            if (data != nullptr) {
                gst_object_unref(data);
            }
        });
    gst_object_unref(pipeline);
}

// A live source started inside a running pipeline stamps from zero: its
// clock waits and the running times downstream are moved to now, so that it
// neither bursts to catch up nor sends time backwards.
void startAligned(GstElement *source) {
    GstClock *clock = gst_element_get_clock(source);
    GstElement *parent = GST_ELEMENT(gst_element_get_parent(source));
    if (clock != nullptr && parent != nullptr) {
        const GstClockTime now = gst_clock_get_time(clock);
        const GstClockTime base = gst_element_get_base_time(parent);
        gst_element_set_start_time(source, GST_CLOCK_TIME_NONE);
        gst_element_set_base_time(source, now);
        GstPad *pad = gst_element_get_static_pad(source, "src");
        gst_pad_set_offset(pad, now > base ? static_cast<gint64>(now - base) : 0);
        gst_object_unref(pad);
    }
    if (clock != nullptr) {
        gst_object_unref(clock);
    }
    if (parent != nullptr) {
        gst_object_unref(parent);
    }
    gst_element_sync_state_with_parent(source);
}

void onSystemClock(GstElement *pipeline) {
    GstClock *clock = gst_system_clock_obtain();
    gst_pipeline_use_clock(GST_PIPELINE(pipeline), clock);
    gst_object_unref(clock);
}

void probeOnClockTime(GstElement *probe) {
    segmentsMovedBy(probe, "sink", +1, false);
    segmentsMovedBy(probe, "src", -1, false);
}

void cancellerOnClockTime(GstElement *canceller) {
    segmentsMovedBy(canceller, "sink", +1, false);
    segmentsMovedBy(canceller, "src", -1, true);
}

void startWithoutPreroll(GstElement *sink) {
    forEachWithin(sink, [](GstElement *element) {
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "async") != nullptr) {
            g_object_set(element, "async", FALSE, nullptr);
        }
    });
}

void paceSound(GstElement *element) {
    forEachWithin(element, [](GstElement *inside) {
        GParamSpec *spec = g_object_class_find_property(G_OBJECT_GET_CLASS(inside), "latency-time");
        if (spec != nullptr && spec->value_type == G_TYPE_INT64) {
            g_object_set(inside, "latency-time", gint64(kSoundPeriod / GST_USECOND), nullptr);
        }
    });
}

void latencyAfterFirstBuffer(GstPad *pad) {
    gst_pad_add_probe(
        pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
        [](GstPad *at, GstPadProbeInfo *, gpointer) {
            if (GstElement *owner = gst_pad_get_parent_element(at)) {
                latencySoon(owner);
                gst_object_unref(owner);
            }
            return GST_PAD_PROBE_REMOVE;
        },
        nullptr, nullptr);
}

void latencyBeforeFirstBuffer(GstPad *pad) {
    gst_pad_add_probe(
        pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BLOCK | GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
        [](GstPad *at, GstPadProbeInfo *info, gpointer asked) {
            // Asked once: a buffer after a flush finds the probe still
            // there, and waits for the same answer.
            if (static_cast<std::atomic<bool> *>(asked)->exchange(true)) {
                return GST_PAD_PROBE_OK;
            }
            GstElement *owner = gst_pad_get_parent_element(at);
            if (owner == nullptr) {
                return GST_PAD_PROBE_REMOVE;
            }
            latencySoon(owner, new Held{GST_PAD(gst_object_ref(at)), GST_PAD_PROBE_INFO_ID(info)});
            gst_object_unref(owner);
            return GST_PAD_PROBE_OK;
        },
        new std::atomic<bool>(false), [](gpointer asked) { delete static_cast<std::atomic<bool> *>(asked); });
}

GstWebRTCDTLSTransportState transportStateAt(GstPad *pad) {
    GstWebRTCRTPTransceiver *transceiver = nullptr;
    g_object_get(pad, "transceiver", &transceiver, nullptr);
    GstWebRTCRTPSender *sender = nullptr;
    if (transceiver != nullptr) {
        g_object_get(transceiver, "sender", &sender, nullptr);
        gst_object_unref(transceiver);
    }
    GstWebRTCDTLSTransport *transport = nullptr;
    if (sender != nullptr) {
        g_object_get(sender, "transport", &transport, nullptr);
        gst_object_unref(sender);
    }
    GstWebRTCDTLSTransportState state = GST_WEBRTC_DTLS_TRANSPORT_STATE_NEW;
    if (transport != nullptr) {
        g_object_get(transport, "state", &state, nullptr);
        gst_object_unref(transport);
    }
    return state;
}

int stoppingPipelines() {
    return stopping;
}

QByteArray uniqueName(const char *prefix) {
    static std::atomic<quint64> next{0};
    return QByteArray(prefix) + '-' + QByteArray::number(++next);
}

GstElement *binOf(const QByteArray &line) {
    GError *error = nullptr;
    GstElement *bin = gst_parse_bin_from_description(line.constData(), TRUE, &error);
    if (bin == nullptr || error != nullptr) {
        const QString reason = error != nullptr ? QString::fromUtf8(error->message) : QString();
        g_clear_error(&error);
        if (bin != nullptr) {
            gst_object_unref(bin);
        }
        throw StateError(QStringLiteral("Медиаконвейер не собирается: %1").arg(reason));
    }
    return bin;
}

} // namespace tazu::rtc
