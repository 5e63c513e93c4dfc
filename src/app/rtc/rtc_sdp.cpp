/*
 * Checks session descriptions and ICE candidates that arrive as text and answers questions about
 * single m-lines. Text goes through `parseSdp` first, which throws unless each m-line has a media
 * name and a protocol; the helpers after it rely on that and report what is absent as an empty
 * optional or a fallback value. The last functions turn our own kinds and directions into
 * GStreamer's terms and back. Nothing here keeps state between calls.
 */
#include "app/rtc/rtc_sdp.h"

#include "util/error.h"

#include <QHostAddress>

namespace tazu::rtc {

namespace {

const QString kBadSdp = QStringLiteral("Описание сеанса не читается");
const QString kBadCandidate = QStringLiteral("Кандидат ICE не читается");

// Counts the fields up to and including the candidate type; whatever follows them is not checked.
constexpr int kCandidateFields = 8;
constexpr qint64 kMaxPriority = 0xFFFFFFFFLL;
constexpr int kMaxPort = 65535;
constexpr int kMaxComponent = 256;

// The parser accepts a sign, so "+5" and "-0" would pass as 5 and 0; the grammar allows digits
// only. Empty and overflowing text leaves `ok` false.
bool isNumber(const QString &text, qint64 low, qint64 high) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok && !text.startsWith(QLatin1Char('+')) && !text.startsWith(QLatin1Char('-')) && value >= low &&
           value <= high;
}

bool isAddress(const QString &text) {
    // An IP address, or the hostname of an mDNS-obscured candidate.
    // Whole dotted quads only: the address parser also takes "1.2.3".
    if (!QHostAddress(text).isNull() && (text.count(QLatin1Char('.')) == 3 || text.contains(QLatin1Char(':')))) {
        return true;
    }
    // Other hostnames are refused: "ab-1.local" passes, "ab-1.example" and "a_b.local" do not. The
    // suffix is matched in lower case only.
    return text.endsWith(QLatin1String(".local")) &&
           std::all_of(text.begin(), text.end(), [](QChar c) {
               return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('.');
           });
}

// Flag attributes carry no value, so presence is looked up by key.
bool hasAttribute(const GstSDPMedia &media, const char *key) {
    for (guint i = 0; i < gst_sdp_media_attributes_len(&media); ++i) {
        if (qstrcmp(gst_sdp_media_get_attribute(&media, i)->key, key) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

SdpMessage parseSdp(const QString &text) {
    GstSDPMessage *raw = nullptr;
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty() || gst_sdp_message_new_from_text(bytes.constData(), &raw) != GST_SDP_OK) {
        throw FormatError(kBadSdp);
    }
    SdpMessage sdp(raw);
    const gchar *version = gst_sdp_message_get_version(raw);
    // A successful parse is not enough: text without a version line, a session id or an m-line is
    // refused here too.
    if (!text.startsWith(QLatin1String("v=")) || version == nullptr || qstrcmp(version, "0") != 0 ||
        gst_sdp_message_get_origin(raw)->sess_id == nullptr || gst_sdp_message_medias_len(raw) == 0) {
        throw FormatError(kBadSdp);
    }
    for (guint i = 0; i < gst_sdp_message_medias_len(raw); ++i) {
        const GstSDPMedia *media = gst_sdp_message_get_media(raw, i);
        // `carriedKind` reads the media name with no null test of its own.
        if (gst_sdp_media_get_media(media) == nullptr || gst_sdp_media_get_proto(media) == nullptr) {
            throw FormatError(kBadSdp);
        }
    }
    return sdp;
}

QString sdpText(const GstSDPMessage &sdp) {
    gchar *text = gst_sdp_message_as_text(&sdp);
    // The QString holds a copy, so GLib's buffer can be freed at once.
    QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

std::optional<QString> midAt(const GstSDPMessage &sdp, guint index) {
    // GStreamer's accessor does not check the index, so it is checked here. The caller gets the
    // same empty result for an index past the end and for an m-line without a mid.
    if (index >= gst_sdp_message_medias_len(&sdp)) {
        return std::nullopt;
    }
    const gchar *mid = gst_sdp_media_get_attribute_val(gst_sdp_message_get_media(&sdp, index), "mid");
    return mid == nullptr ? std::nullopt : std::optional(QString::fromUtf8(mid));
}

std::optional<guint> indexOfMid(const GstSDPMessage &sdp, const QString &mid) {
    for (guint i = 0; i < gst_sdp_message_medias_len(&sdp); ++i) {
        // An m-line without a mid gives an empty optional, which equals no string, not even an
        // empty one. With duplicate mids the first wins.
        if (midAt(sdp, i) == mid) {
            return i;
        }
    }
    return std::nullopt;
}

void checkCandidate(const QString &candidate) {
    // candidate:<foundation> <component> <transport> <priority> <address> <port> typ <type> …
    QString line = candidate.startsWith(QLatin1String("a=")) ? candidate.mid(2) : candidate;
    if (!line.startsWith(QLatin1String("candidate:"))) {
        throw FormatError(kBadCandidate);
    }
    // Skips the ten characters of "candidate:". Empty parts are kept, so a doubled space shifts
    // the fields and the line fails: in "1  1 udp" field 1 is empty and not a number.
    const QStringList fields = line.mid(10).split(QLatin1Char(' '));
    static const QStringList transports{QStringLiteral("udp"), QStringLiteral("tcp")};
    static const QStringList types{QStringLiteral("host"), QStringLiteral("srflx"), QStringLiteral("prflx"),
                                   QStringLiteral("relay")};
    // The size test comes first because it guards the indexing after it. "candidate:1 1 udp 7
    // ab.local 5000 typ host" gives exactly eight fields and passes. The transport may be in
    // either case, the type only in lower case, and port 0 is accepted.
    if (fields.size() < kCandidateFields || fields[0].isEmpty() || !isNumber(fields[1], 1, kMaxComponent) ||
        !transports.contains(fields[2].toLower()) || !isNumber(fields[3], 0, kMaxPriority) ||
        !isAddress(fields[4]) || !isNumber(fields[5], 0, kMaxPort) || fields[6] != QLatin1String("typ") ||
        !types.contains(fields[7])) {
        throw FormatError(kBadCandidate);
    }
}

std::optional<RtcMediaKind> carriedKind(const GstSDPMedia &media) {
    const QLatin1String type(gst_sdp_media_get_media(&media));
    // Port 0 refuses an m-line, unless it rides on the bundle's transport.
    const bool refused = gst_sdp_media_get_port(&media) == 0 && !hasAttribute(media, "bundle-only");
    if (refused || (type != QLatin1String("audio") && type != QLatin1String("video"))) {
        return std::nullopt;
    }
    const RtcMediaKind kind = type == QLatin1String("audio") ? RtcMediaKind::audio : RtcMediaKind::video;
    // Name and clock rate must both match; the payload number is not compared, as the peer may
    // choose its own.
    const QLatin1String codec(kind == RtcMediaKind::audio ? "opus/48000" : "vp8/90000");
    for (guint i = 0; i < gst_sdp_media_attributes_len(&media); ++i) {
        const GstSDPAttribute *attribute = gst_sdp_media_get_attribute(&media, i);
        if (qstrcmp(attribute->key, "rtpmap") != 0 || attribute->value == nullptr) {
            continue;
        }
        // "<payload> <name>/<rate>[/<channels>]"
        const QString map = QString::fromUtf8(attribute->value);
        // "111 opus/48000/2" yields "opus/48000/2", which matches through the slash test below.
        // Without that slash "opus/480000" would match as well.
        const QString name = map.section(QLatin1Char(' '), 1, 1).toLower();
        if (name == codec || name.startsWith(codec + QLatin1Char('/'))) {
            return kind;
        }
    }
    return std::nullopt;
}

// An m-line with no direction attribute counts as sending, since SDP's default is sendrecv.
bool peerSends(const GstSDPMedia &media) {
    return !hasAttribute(media, "recvonly") && !hasAttribute(media, "inactive");
}

Msid msidOf(const GstSDPMedia &media, const QString &mid) {
    const gchar *value = gst_sdp_media_get_attribute_val(&media, "msid");
    const QStringList parts = value != nullptr ? QString::fromUtf8(value).split(QLatin1Char(' ')) : QStringList();
    // A "-" means that the track belongs to no stream. With mid "0", "- t1" gives stream "0" and
    // track "t1", "s1" gives "s1" and "0", and a missing msid gives "0" for both.
    const QString stream = !parts.isEmpty() && !parts[0].isEmpty() && parts[0] != QLatin1String("-") ? parts[0] : mid;
    const QString track = parts.size() > 1 && !parts[1].isEmpty() ? parts[1] : mid;
    return Msid{stream, track};
}

// The caller owns the returned caps. The payload numbers must stay equal to the `pt` values of the
// payloaders in rtc_send_chain.cpp. Opus is declared with two channels in RTP even when, as there,
// one is encoded; the explicit string type keeps the 2 from being read as an integer.
GstCaps *codecCaps(RtcMediaKind kind) {
    if (kind == RtcMediaKind::audio) {
        return gst_caps_from_string(
            "application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000,encoding-params=(string)2");
    }
    return gst_caps_from_string("application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000");
}

RtcDirection directionOf(GstWebRTCRTPTransceiverDirection direction) {
    switch (direction) {
    case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY: return RtcDirection::sendonly;
    case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY: return RtcDirection::recvonly;
    case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE: return RtcDirection::inactive;
    // Takes GStreamer's NONE as well as SENDRECV, so a NONE does not survive a trip through
    // `nativeDirection`.
    default: return RtcDirection::sendrecv;
    }
}

GstWebRTCRTPTransceiverDirection nativeDirection(RtcDirection direction) {
    switch (direction) {
    case RtcDirection::sendonly: return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY;
    case RtcDirection::recvonly: return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY;
    case RtcDirection::inactive: return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE;
    // Leaves the switch for the return below, which also ends the function for a value outside the
    // enum.
    case RtcDirection::sendrecv: break;
    }
    return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV;
}

} // namespace tazu::rtc
