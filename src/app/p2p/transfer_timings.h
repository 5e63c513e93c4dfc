#pragma once

#include <chrono>

namespace tazu {

// Every timer of the direct transfers; tests shrink them.
struct TransferTimings {
    // How often a data-channel sender rereads the buffered amount when no
    // low-buffer event comes.
    std::chrono::milliseconds bufferPoll{50};
    // How long a local-network listener waits for its one connection.
    std::chrono::milliseconds listenerLife{60'000};
    // How long an accepted connection has to prove itself with its hello.
    std::chrono::milliseconds helloLimit{15'000};
    // How long a connecting device waits for a pinned connection.
    std::chrono::milliseconds connectLimit{5'000};
};

} // namespace tazu
