/*
 * Rewrites a session description so that its tuned video formats carry the bitrate hint. The first
 * pass collects the tuned payload types and those that have a format line; the second copies the
 * lines and extends or adds format lines. One pass would not do: at an rtpmap line it must be
 * known whether a format line follows later.
 */
#include "app/calls/call_quality.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace tazu {

const QString CallQuality::hint =
    QStringLiteral("x-google-start-bitrate=1500;x-google-min-bitrate=150;x-google-max-bitrate=4000");

namespace {

// Captures the payload type and the codec name: "a=rtpmap:96 VP8/90000" gives "96" and "VP8".
const QRegularExpression &rtpmapLine() {
    static const QRegularExpression re(QStringLiteral("^a=rtpmap:(\\d+) ([A-Za-z0-9]+)/"));
    return re;
}

const QRegularExpression &fmtpLine() {
    static const QRegularExpression re(QStringLiteral("^a=fmtp:(\\d+) "));
    return re;
}

// Follows the sections: true while inside an "m=video" one.
bool inVideo(const QString &line, bool current) {
    return line.startsWith(QLatin1String("m=")) ? line.startsWith(QLatin1String("m=video")) : current;
}

} // namespace

QString CallQuality::withVideoBitrate(const QString &sdp) {
    static const QSet<QString> tunedCodecs{QStringLiteral("VP8"), QStringLiteral("VP9"), QStringLiteral("H264"),
                                           QStringLiteral("H265"), QStringLiteral("AV1")};
    // The same separator splits and joins, so the line endings stay, and a final one survives as
    // an empty last element.
    const QString separator = sdp.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
    const QStringList lines = sdp.split(separator);

    QSet<QString> tuned;
    QSet<QString> formatted;
    bool video = false;
    for (const QString &line : lines) {
        video = inVideo(line, video);
        if (!video) {
            continue;
        }
        if (const auto map = rtpmapLine().match(line); map.hasMatch()) {
            if (tunedCodecs.contains(map.captured(2).toUpper())) {
                tuned.insert(map.captured(1));
            }
        } else if (const auto format = fmtpLine().match(line); format.hasMatch()) {
            formatted.insert(format.captured(1));
        }
    }

    QStringList out;
    out.reserve(lines.size() + tuned.size());
    video = false;
    for (const QString &line : lines) {
        video = inVideo(line, video);
        if (!video) {
            out.append(line);
            continue;
        }
        if (const auto format = fmtpLine().match(line); format.hasMatch()) {
            // A line that already has a start bitrate is copied as it is, so a second run over the
            // result adds nothing.
            const bool tune = tuned.contains(format.captured(1)) && !line.contains(QLatin1String("x-google-start-bitrate"));
            out.append(tune ? line + u';' + hint : line);
            continue;
        }
        out.append(line);
        if (const auto map = rtpmapLine().match(line); map.hasMatch()) {
            const QString type = map.captured(1);
            // With "a=rtpmap:96 VP8/90000" and no format line for 96, "a=fmtp:96 " and the hint
            // follow directly.
            if (tuned.contains(type) && !formatted.contains(type)) {
                out.append(QStringLiteral("a=fmtp:") + type + u' ' + hint);
            }
        }
    }
    return out.join(separator);
}

} // namespace tazu
