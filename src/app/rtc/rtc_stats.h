#pragma once

#include "app/rtc/rtc_types.h"

struct _GstStructure;

namespace tazu::rtc {

// The counters and selected pair of a webrtcbin "get-stats" reply.
[[nodiscard]] RtcStats statsOf(const _GstStructure *reply);

} // namespace tazu::rtc
