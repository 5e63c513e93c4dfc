#pragma once

#include "app/rtc/rtc_types.h"

struct _GstElement;

namespace tazu::rtc {

// The sound encoder's frame: 40 ms at 48 kHz, as the chain's `frame-size=40` asks.
constexpr int kAudioFrameSamples = 1920;

// The encoding half of a sender, as a bin with a sink and a source pad: raw
// media in, RTP out (Opus 111, or VP8 96 behind a frame-rate cap and a
// scaler, dropping frames the encoder has no time for, a keyframe at least
// every two seconds), real-time settings.
// A StateError when an element is missing.
[[nodiscard]] _GstElement *makeSendChain(RtcMediaKind kind);

// Drives the encoder by the first active encoding and the degradation
// preference. Bitrates stay fixed: the engine has no bandwidth estimator.
void applySendParameters(_GstElement *chain, const RtcSendParameters &parameters);

} // namespace tazu::rtc
