/*
 * Checks two functions that work on SDP text alone, with no call or connection behind them. One
 * adds bitrate hints to the video codecs of a description, the other counts the audio and video
 * sections that send. Both are driven by tables, with CRLF and LF line ends. The bitrate cases
 * build a whole description around a short video part, compare the result as exact text, and feed
 * it back in to show that a second pass changes nothing.
 */
#include "app/calls/call_manager.h"
#include "app/calls/call_quality.h"
#include "app/data/qstring_print.h"

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

// The comparison is on exact text, so the order of the three parameters matters as much as their
// values.
const QString kHint = QStringLiteral("x-google-start-bitrate=1500;x-google-min-bitrate=150;x-google-max-bitrate=4000");

// join() puts the separator only between lines; the extra one ends the last line as SDP does. The
// lines a and b with LF become "a\nb\n".
QString joined(const QStringList &lines, const QString &separator) {
    return lines.join(separator) + separator;
}

// Both lists hold only the last section. The test puts the same session head and audio section
// before each, so those must come through unchanged in every case.
struct BitrateCase {
    const char *name;
    QStringList in;
    QStringList out;
};

TEST(CallQualityTest, WithVideoBitrateAsATable) {
    const QStringList head{QStringLiteral("v=0"), QStringLiteral("o=- 1 2 IN IP4 127.0.0.1"), QStringLiteral("s=-"),
                           QStringLiteral("t=0 0")};
    const QStringList audio{QStringLiteral("m=audio 9 UDP/TLS/RTP/SAVPF 111"), QStringLiteral("a=rtpmap:111 OPUS/48000/2"),
                            QStringLiteral("a=fmtp:111 minptime=10")};
    // An existing format line is extended after a semicolon, while a missing one is inserted
    // directly after the codec's rtpmap, ahead of its other attributes. Codec names match in any
    // case, as the lower-case vp9 row shows. Payload 100 keeps its own format line untouched
    // because rtx is not a codec to tune.
    const std::vector<BitrateCase> cases{
        {"existing format line gets the hint",
         {QStringLiteral("m=video 9 UDP/TLS/RTP/SAVPF 96"), QStringLiteral("a=rtpmap:96 VP8/90000"),
          QStringLiteral("a=fmtp:96 max-fs=12288")},
         {QStringLiteral("m=video 9 UDP/TLS/RTP/SAVPF 96"), QStringLiteral("a=rtpmap:96 VP8/90000"),
          QStringLiteral("a=fmtp:96 max-fs=12288;") + kHint}},
        {"VP8 without a format line gets one after its rtpmap",
         {QStringLiteral("m=video 9 UDP/TLS/RTP/SAVPF 96"), QStringLiteral("a=rtpmap:96 VP8/90000"),
          QStringLiteral("a=rtcp-fb:96 nack")},
         {QStringLiteral("m=video 9 UDP/TLS/RTP/SAVPF 96"), QStringLiteral("a=rtpmap:96 VP8/90000"),
          QStringLiteral("a=fmtp:96 ") + kHint, QStringLiteral("a=rtcp-fb:96 nack")}},
        {"H264, VP9 and AV1 are tuned, rtx and ulpfec are not",
         {QStringLiteral("m=video 9 UDP/TLS/RTP/SAVPF 97 98 99 100 101"), QStringLiteral("a=rtpmap:97 H264/90000"),
          QStringLiteral("a=fmtp:97 profile-level-id=42e01f"), QStringLiteral("a=rtpmap:98 vp9/90000"),
          QStringLiteral("a=rtpmap:99 AV1/90000"), QStringLiteral("a=rtpmap:100 rtx/90000"),
          QStringLiteral("a=fmtp:100 apt=97"), QStringLiteral("a=rtpmap:101 ulpfec/90000")},
         {QStringLiteral("m=video 9 UDP/TLS/RTP/SAVPF 97 98 99 100 101"), QStringLiteral("a=rtpmap:97 H264/90000"),
          QStringLiteral("a=fmtp:97 profile-level-id=42e01f;") + kHint, QStringLiteral("a=rtpmap:98 vp9/90000"),
          QStringLiteral("a=fmtp:98 ") + kHint, QStringLiteral("a=rtpmap:99 AV1/90000"),
          QStringLiteral("a=fmtp:99 ") + kHint, QStringLiteral("a=rtpmap:100 rtx/90000"),
          QStringLiteral("a=fmtp:100 apt=97"), QStringLiteral("a=rtpmap:101 ulpfec/90000")}},
        {"a video codec name in an audio section is left alone",
         {QStringLiteral("m=audio 9 UDP/TLS/RTP/SAVPF 96"), QStringLiteral("a=rtpmap:96 VP8/90000")},
         {QStringLiteral("m=audio 9 UDP/TLS/RTP/SAVPF 96"), QStringLiteral("a=rtpmap:96 VP8/90000")}},
    };
    for (const BitrateCase &c : cases) {
        for (const QString &separator : {QStringLiteral("\r\n"), QStringLiteral("\n")}) {
            SCOPED_TRACE(std::string(c.name) + (separator.size() == 2 ? " CRLF" : " LF"));
            const QString in = joined(head + audio + c.in, separator);
            const QString once = CallQuality::withVideoBitrate(in);
            EXPECT_EQ(once, joined(head + audio + c.out, separator));
            // A description may pass through more than once, so a hint that is already there must
            // not be added again.
            EXPECT_EQ(CallQuality::withVideoBitrate(once), once);
        }
    }
}

TEST(CallQualityTest, TextsWithoutSectionsStayAsTheyAre) {
    // The last text has a tunable codec but no m= line before it: without a video section around
    // it, even a VP8 rtpmap gets no hint.
    for (const QString &sdp : {QString(), QStringLiteral("v=0"), QStringLiteral("garbage\r\nm=\r\n\n"),
                               QStringLiteral("a=rtpmap:96 VP8/90000\na=fmtp:x y")}) {
        EXPECT_EQ(CallQuality::withVideoBitrate(sdp), sdp);
    }
}

TEST(CallQualityTest, SentTracksAsATable) {
    // A section with no direction line counts as sending, which is the SDP default; recvonly and
    // inactive do not. In the "inactive video" row audio has no direction and counts, video does
    // not, giving 1. In the last row the m=audio line opens the text and is passed over, so only
    // video is counted.
    const struct {
        const char *name;
        QString sdp;
        int sent;
    } cases[] = {
        {"recvonly audio, active video", QStringLiteral("v=0\r\nm=audio 9 X 111\r\na=recvonly\r\nm=video 9 X 96\r\na=sendrecv\r\n"), 1},
        {"both send, LF", QStringLiteral("v=0\nm=audio 9 X 111\na=sendrecv\nm=video 9 X 96\na=sendonly\n"), 2},
        {"inactive video", QStringLiteral("v=0\nm=audio 9 X 111\nm=video 9 X 96\na=inactive\n"), 1},
        {"a data section is not media", QStringLiteral("v=0\nm=application 9 X webrtc-datachannel\nm=audio 9 X 0\n"), 1},
        {"no sections", QStringLiteral("v=0\r\ns=-\r\n"), 0},
        {"a section at the very start is skipped", QStringLiteral("m=audio 9 X 111\nm=video 9 X 96\n"), 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CallMedia::sentTracks(c.sdp), c.sent);
    }
}

} // namespace
} // namespace tazu::test
