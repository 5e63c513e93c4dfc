#pragma once

#include "auth/caller.h"

#include <QList>
#include <QString>

#include <optional>

namespace tazu::server {

// Test-only rules for outgoing frames: frames of one type to matching
// sockets are dropped, or held for a while before they leave.
class FrameRules final {
public:
    struct Rule {
        QString t;
        std::optional<qint64> userId;
        std::optional<qint64> deviceId;
        bool drop = false; // else held for `ms`
        int ms = 0;
        std::optional<int> count; // absent: until reset
    };

    // What happens to one frame.
    struct Action {
        bool drop = false;
        int delayMs = 0;
    };

    qint64 add(Rule rule);
    void reset() { _rules.clear(); }
    [[nodiscard]] bool empty() const { return _rules.isEmpty(); }
    // The action of the first matching rule, using up one of its count.
    [[nodiscard]] std::optional<Action> take(const QString &t, const std::optional<Caller> &to);

private:
    QList<std::pair<qint64, Rule>> _rules;
    qint64 _nextId = 1;
};

} // namespace tazu::server
