#include "app/rtc/rtc_native.h"

#include "util/error.h"

namespace tazu::rtc {

namespace {

std::atomic<int> stopping{0};

} // namespace

void stopPipeline(GstElement *pipeline, GstElement *first) {
    ++stopping;
    g_object_weak_ref(G_OBJECT(pipeline), [](gpointer, GObject *) { --stopping; }, nullptr);
    gst_element_call_async(
        pipeline,
        [](GstElement *element, gpointer data) {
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
