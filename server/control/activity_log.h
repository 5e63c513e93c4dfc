#pragma once

#include "protocol/j.h"

#include <deque>

namespace tazu::server {

// A bounded log of what passed through the server (requests, frames) for
// the test control surface. Entries carry no bodies, payloads or secrets.
class ActivityLog final {
public:
    explicit ActivityLog(std::size_t capacity) : _capacity(capacity) {}

    // Adds the entry behind its own `seq` and `at`.
    void append(const Json &entry);
    // {"entries": [entries with seq >= since], "next": the seq to ask from next}
    [[nodiscard]] Json since(qint64 seq) const;
    // Drops every entry; numbering goes on.
    void clear() { _entries.clear(); }

private:
    std::size_t _capacity;
    std::deque<Json> _entries;
    qint64 _nextSeq = 1;
};

} // namespace tazu::server
