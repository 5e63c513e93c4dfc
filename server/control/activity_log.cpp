/*
 * Numbers and stamps JSON entries in a bounded queue and returns those from a given number on.
 */
#include "control/activity_log.h"

#include "clock.h"

namespace tazu::server {

void ActivityLog::append(const Json &entry) {
    Json full = Json::object();
    full["seq"] = _nextSeq++;
    full["at"] = nowMs();
    for (const auto &[key, value] : entry.items()) {
        full[key] = value;
    }
    _entries.push_back(std::move(full));
    // With a capacity of 3, the fourth entry pushes out number 1; `next` is then 5.
    while (_entries.size() > _capacity) {
        _entries.pop_front();
    }
}

Json ActivityLog::since(qint64 seq) const {
    Json entries = Json::array();
    for (const auto &entry : _entries) {
        if (entry["seq"].get<qint64>() >= seq) {
            entries.push_back(entry);
        }
    }
    return Json{{"entries", std::move(entries)}, {"next", _nextSeq}};
}

} // namespace tazu::server
