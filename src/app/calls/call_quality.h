#pragma once

#include <QString>

namespace tazu {

// Bitrate hints for the peer's video encoders, written into each remote
// description before it is set.
class CallQuality final {
public:
    // The start, lowest and highest rates, in kbit/s.
    static const QString hint;

    // `sdp` with the hint on the format line of every tuned video type
    // (VP8, VP9, H264, H265, AV1): appended once to an existing line, or
    // as a new line after the type's rtpmap. Nothing else changes.
    [[nodiscard]] static QString withVideoBitrate(const QString &sdp);
};

} // namespace tazu
