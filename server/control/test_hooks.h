#pragma once

#include <QtGlobal>

namespace tazu {

// Values the test control surface may shift while the server runs; all
// neutral by default.
struct TestHooks {
    // Added to `hello.now` only, so that a client believes its clock is off.
    qint64 helloNowOffsetMs = 0;
};

} // namespace tazu
