#pragma once

#include "app/rtc/rtc_native.h"
#include "app/rtc/rtc_types.h"

#include <QString>

#include <optional>

namespace tazu::rtc {

// A FormatError when the text is not a session description with media.
[[nodiscard]] SdpMessage parseSdp(const QString &text);
[[nodiscard]] QString sdpText(const GstSDPMessage &sdp);

[[nodiscard]] std::optional<QString> midAt(const GstSDPMessage &sdp, guint index);
[[nodiscard]] std::optional<guint> indexOfMid(const GstSDPMessage &sdp, const QString &mid);

// A FormatError unless the text reads as an ICE candidate line.
void checkCandidate(const QString &candidate);

// The kind an m-line carries in a codec we speak (Opus or VP8); none for
// other kinds, other codecs and refused m-lines.
[[nodiscard]] std::optional<RtcMediaKind> carriedKind(const GstSDPMedia &media);
// Whether the side that wrote the m-line sends on it.
[[nodiscard]] bool peerSends(const GstSDPMedia &media);
// The stream label and track id of an m-line, the mid standing in for both.
struct Msid {
    QString stream;
    QString track;
};
[[nodiscard]] Msid msidOf(const GstSDPMedia &media, const QString &mid);

// What a transceiver of ours negotiates: Opus 111 or VP8 96.
[[nodiscard]] GstCaps *codecCaps(RtcMediaKind kind);
[[nodiscard]] RtcDirection directionOf(GstWebRTCRTPTransceiverDirection direction);
[[nodiscard]] GstWebRTCRTPTransceiverDirection nativeDirection(RtcDirection direction);

} // namespace tazu::rtc
