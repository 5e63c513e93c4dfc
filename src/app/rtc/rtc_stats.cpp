#include "app/rtc/rtc_stats.h"

#include "app/rtc/rtc_native.h"

#include <QHash>

namespace tazu::rtc {

namespace {

qint64 counter(const GstStructure *s, const char *field) {
    const GValue *value = gst_structure_get_value(s, field);
    if (value == nullptr) {
        return 0;
    }
    GValue wide = G_VALUE_INIT;
    g_value_init(&wide, G_TYPE_UINT64);
    const qint64 result = g_value_transform(value, &wide) ? static_cast<qint64>(g_value_get_uint64(&wide)) : 0;
    g_value_unset(&wide);
    return result;
}

QString text(const GstStructure *s, const char *field) {
    const gchar *value = gst_structure_get_string(s, field);
    return value != nullptr ? QString::fromUtf8(value) : QString();
}

struct Entries {
    QHash<QString, const GstStructure *> byId;
    QList<const GstStructure *> all;
};

GstWebRTCStatsType typeOf(const GstStructure *s) {
    gint type = 0;
    gst_structure_get_enum(s, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type);
    return static_cast<GstWebRTCStatsType>(type);
}

// The kind of an RTP entry, through its codec's mime type.
std::optional<RtcMediaKind> kindOf(const Entries &entries, const GstStructure *rtp) {
    QString kind = text(rtp, "kind");
    if (kind.isEmpty()) {
        const GstStructure *codec = entries.byId.value(text(rtp, "codec-id"));
        kind = codec != nullptr ? text(codec, "mime-type").section(QLatin1Char('/'), 0, 0) : QString();
    }
    if (kind.compare(QLatin1String("audio"), Qt::CaseInsensitive) == 0) {
        return RtcMediaKind::audio;
    }
    if (kind.compare(QLatin1String("video"), Qt::CaseInsensitive) == 0) {
        return RtcMediaKind::video;
    }
    return std::nullopt;
}

QString addressOf(const GstStructure *candidate) {
    if (candidate == nullptr) {
        return {};
    }
    const QString address = text(candidate, "address");
    return address.isEmpty() ? text(candidate, "ip") : address;
}

} // namespace

RtcStats statsOf(const GstStructure *reply) {
    Entries entries;
    gst_structure_foreach(
        reply,
        [](GQuark, const GValue *value, gpointer data) -> gboolean {
            if (G_VALUE_HOLDS(value, GST_TYPE_STRUCTURE)) {
                const GstStructure *s = gst_value_get_structure(value);
                auto *found = static_cast<Entries *>(data);
                found->byId.insert(text(s, "id"), s);
                found->all.append(s);
            }
            return TRUE;
        },
        &entries);
    RtcStats stats;
    for (const GstStructure *s : entries.all) {
        const GstWebRTCStatsType type = typeOf(s);
        if (type == GST_WEBRTC_STATS_INBOUND_RTP || type == GST_WEBRTC_STATS_OUTBOUND_RTP) {
            const auto kind = kindOf(entries, s);
            if (!kind) {
                continue;
            }
            RtcMediaCounters &counters = *kind == RtcMediaKind::audio ? stats.audio : stats.video;
            if (type == GST_WEBRTC_STATS_INBOUND_RTP) {
                counters.bytesIn += counter(s, "bytes-received");
                counters.packetsIn += counter(s, "packets-received");
            } else {
                counters.bytesOut += counter(s, "bytes-sent");
                counters.packetsOut += counter(s, "packets-sent");
            }
        } else if (type == GST_WEBRTC_STATS_CANDIDATE_PAIR && stats.localAddress.isEmpty()) {
            stats.localAddress = addressOf(entries.byId.value(text(s, "local-candidate-id")));
            stats.remoteAddress = addressOf(entries.byId.value(text(s, "remote-candidate-id")));
        }
    }
    return stats;
}

} // namespace tazu::rtc
