#pragma once

#include <chrono>

namespace tazu::server {

// How long a connection may keep the server waiting. A peer that sends half
// a request, or nothing at all, costs itself nothing and holds a socket, so
// every wait has an end.
struct ConnectionDeadlines {
    // From the connection to the end of its TLS handshake.
    std::chrono::milliseconds handshake{10'000};
    // From the first byte of a request head to its empty line.
    std::chrono::milliseconds head{10'000};
    // The longest pause inside a request body.
    std::chrono::milliseconds bodyGap{30'000};
    // A connection with no request under way.
    std::chrono::milliseconds idle{60'000};
};

} // namespace tazu::server
