#pragma once

#include "app/rtc/rtc_native.h"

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

} // namespace tazu::rtc
