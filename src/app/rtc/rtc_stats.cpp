/*
 * Boils a webrtcbin stats reply down to byte and packet totals for audio and video and the two
 * addresses of the selected candidate pair. `statsOf` first gathers the nested structures into a
 * list and an id index, then walks the list: RTP entries are sorted by clock rate, and a transport
 * entry leads by id to its pair and on to both candidates. Gathering has to finish first, because
 * entries refer to others that may come later. The gathered pointers borrow from the reply, while
 * the result holds only copies.
 */
#include "app/rtc/rtc_stats.h"

#include "app/rtc/rtc_native.h"

#include <QHash>

namespace tazu::rtc {

namespace {

constexpr qint64 kOpusRate = 48000;
constexpr qint64 kVideoRate = 90000;

// Goes through a 64-bit value so that one reader serves integer fields of any width. A missing or
// unconvertible field gives 0, which leaves a sum unchanged. A signed -1 survives the unsigned
// detour and comes back as -1.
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
    // Stays 0 when the field is missing, which equals none of the types compared here.
    gint type = 0;
    gst_structure_get_enum(s, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type);
    return static_cast<GstWebRTCStatsType>(type);
}

std::optional<RtcMediaKind> kindOfRate(qint64 rate) {
    if (rate == kOpusRate) {
        return RtcMediaKind::audio;
    }
    if (rate == kVideoRate) {
        return RtcMediaKind::video;
    }
    return std::nullopt;
}

// The kind of an RTP entry. The engine labels every stream of a bundle
// with one kind and codec, so the clock rate of its source tells, or the
// encoder of its SSRC.
std::optional<RtcMediaKind> kindOf(const Entries &entries, const GstStructure *rtp) {
    const GstStructure *source = nullptr;
    if (gst_structure_get(rtp, "gst-rtpsource-stats", GST_TYPE_STRUCTURE, &source, nullptr) && source != nullptr) {
        const auto kind = kindOfRate(counter(source, "clock-rate"));
        // `gst_structure_get` hands out a copy, so it is freed here, before either way out.
        gst_structure_free(const_cast<GstStructure *>(source));
        if (kind) {
            return kind;
        }
    }
    const qint64 ssrc = counter(rtp, "ssrc");
    for (const GstStructure *codec : entries.all) {
        // The field check matters because `counter` reads a missing field as 0: without it, an RTP
        // entry lacking an SSRC would match a codec entry lacking one.
        if (typeOf(codec) == GST_WEBRTC_STATS_CODEC && gst_structure_has_field(codec, "ssrc") &&
            counter(codec, "ssrc") == ssrc) {
            return kindOfRate(counter(codec, "clock-rate"));
        }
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
            // FALSE would end the walk at this field.
            return TRUE;
        },
        &entries);
    RtcStats stats;
    for (const GstStructure *s : entries.all) {
        const GstWebRTCStatsType type = typeOf(s);
        if (type == GST_WEBRTC_STATS_INBOUND_RTP || type == GST_WEBRTC_STATS_OUTBOUND_RTP) {
            const auto kind = kindOf(entries, s);
            // An entry of unknown kind is left out of both totals rather than counted under the
            // wrong one.
            if (!kind) {
                continue;
            }
            // Streams of one kind add up: inbound audio of 1000 and 500 bytes gives `bytesIn`
            // 1500.
            RtcMediaCounters &counters = *kind == RtcMediaKind::audio ? stats.audio : stats.video;
            if (type == GST_WEBRTC_STATS_INBOUND_RTP) {
                counters.bytesIn += counter(s, "bytes-received");
                counters.packetsIn += counter(s, "packets-received");
            } else {
                counters.bytesOut += counter(s, "bytes-sent");
                counters.packetsOut += counter(s, "packets-sent");
            }
        } else if (type == GST_WEBRTC_STATS_TRANSPORT) {
            const GstStructure *pair = entries.byId.value(text(s, "selected-candidate-pair-id"));
            if (pair != nullptr) {
                stats.localAddress = addressOf(entries.byId.value(text(pair, "local-candidate-id")));
                stats.remoteAddress = addressOf(entries.byId.value(text(pair, "remote-candidate-id")));
            }
        }
    }
    return stats;
}

} // namespace tazu::rtc
