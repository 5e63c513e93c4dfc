#include "app/rtc/rtc_sdp.h"

#include "util/error.h"

#include <QHostAddress>

namespace tazu::rtc {

namespace {

const QString kBadSdp = QStringLiteral("Описание сеанса не читается");
const QString kBadCandidate = QStringLiteral("Кандидат ICE не читается");

constexpr int kCandidateFields = 8;
constexpr qint64 kMaxPriority = 0xFFFFFFFFLL;
constexpr int kMaxPort = 65535;
constexpr int kMaxComponent = 256;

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
    return text.endsWith(QLatin1String(".local")) &&
           std::all_of(text.begin(), text.end(), [](QChar c) {
               return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('.');
           });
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
    if (!text.startsWith(QLatin1String("v=")) || version == nullptr || qstrcmp(version, "0") != 0 ||
        gst_sdp_message_get_origin(raw)->sess_id == nullptr || gst_sdp_message_medias_len(raw) == 0) {
        throw FormatError(kBadSdp);
    }
    for (guint i = 0; i < gst_sdp_message_medias_len(raw); ++i) {
        const GstSDPMedia *media = gst_sdp_message_get_media(raw, i);
        if (gst_sdp_media_get_media(media) == nullptr || gst_sdp_media_get_proto(media) == nullptr) {
            throw FormatError(kBadSdp);
        }
    }
    return sdp;
}

QString sdpText(const GstSDPMessage &sdp) {
    gchar *text = gst_sdp_message_as_text(&sdp);
    QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

std::optional<QString> midAt(const GstSDPMessage &sdp, guint index) {
    if (index >= gst_sdp_message_medias_len(&sdp)) {
        return std::nullopt;
    }
    const gchar *mid = gst_sdp_media_get_attribute_val(gst_sdp_message_get_media(&sdp, index), "mid");
    return mid == nullptr ? std::nullopt : std::optional(QString::fromUtf8(mid));
}

std::optional<guint> indexOfMid(const GstSDPMessage &sdp, const QString &mid) {
    for (guint i = 0; i < gst_sdp_message_medias_len(&sdp); ++i) {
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
    const QStringList fields = line.mid(10).split(QLatin1Char(' '));
    static const QStringList transports{QStringLiteral("udp"), QStringLiteral("tcp")};
    static const QStringList types{QStringLiteral("host"), QStringLiteral("srflx"), QStringLiteral("prflx"),
                                   QStringLiteral("relay")};
    if (fields.size() < kCandidateFields || fields[0].isEmpty() || !isNumber(fields[1], 1, kMaxComponent) ||
        !transports.contains(fields[2].toLower()) || !isNumber(fields[3], 0, kMaxPriority) ||
        !isAddress(fields[4]) || !isNumber(fields[5], 0, kMaxPort) || fields[6] != QLatin1String("typ") ||
        !types.contains(fields[7])) {
        throw FormatError(kBadCandidate);
    }
}

} // namespace tazu::rtc
