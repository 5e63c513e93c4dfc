/*
 * Holds ordered rules for outgoing frames and hands each frame the first one that fits and has
 * uses left.
 */
#include "control/frame_rules.h"

namespace tazu::server {

qint64 FrameRules::add(Rule rule) {
    _rules.append({_nextId, std::move(rule)});
    return _nextId++;
}

std::optional<FrameRules::Action> FrameRules::take(const QString &t, const std::optional<Caller> &to) {
    for (auto &[id, rule] : _rules) {
        if (rule.t != t || (rule.count && *rule.count <= 0)) {
            continue;
        }
        // Without a known receiver, a rule that names a user or device cannot match.
        if ((rule.userId && (!to || to->userId != *rule.userId))
            || (rule.deviceId && (!to || to->deviceId != *rule.deviceId))) {
            continue;
        }
        if (rule.count) {
            --*rule.count;
        }
        return Action{rule.drop, rule.ms};
    }
    return std::nullopt;
}

} // namespace tazu::server
