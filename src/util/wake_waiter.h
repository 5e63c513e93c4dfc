#pragma once

#include "util/completer.h"

#include <optional>

namespace tazu {

// Completes a waiter that one side may have left, and forgets it.
inline void wakeWaiter(std::optional<Completer<void>> &waiter) {
    if (waiter) {
        Completer<void> waiting = *waiter;
        waiter.reset();
        waiting.complete();
    }
}

} // namespace tazu
