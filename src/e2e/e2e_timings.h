#pragma once

#include <chrono>

namespace tazu {

// The engine's timers; tests shrink them.
struct E2eTimings final {
    // From the first key envelope opened to the upload of its history record.
    std::chrono::milliseconds historyFlush{1000};
    // After an upload that failed: the wait before the next try, doubled
    // after every further failure up to the cap, so queued records go up
    // within a minute of the server coming back.
    std::chrono::milliseconds historyRetryFirst{5000};
    std::chrono::milliseconds historyRetryMax{60000};
};

} // namespace tazu
