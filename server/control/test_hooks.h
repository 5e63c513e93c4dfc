#pragma once

#include "protocol/j.h"

#include <QtGlobal>

#include <optional>

namespace tazu {

// Values the test control surface may shift while the server runs; all
// neutral by default.
struct TestHooks {
    // Added to `hello.now` only, so that a client believes its clock is off.
    qint64 helloNowOffsetMs = 0;
    // Answered by GET /api/calls/turn as `iceServers`, unchecked, so that a
    // malformed relay list can be served.
    std::optional<Json> iceServers;
};

} // namespace tazu
