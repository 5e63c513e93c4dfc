/*
 * Keeps an ordered list of rules that delay or fail requests. Adding one splits its path pattern
 * into segments; a request gets the first rule of the wanted kind that fits its method and path
 * and has uses left. Both kinds share the list and the id counter, told apart by whether a rule
 * holds an error.
 */
#include "control/fault_injector.h"

namespace tazu::server {

namespace {

// Empty parts are skipped, so "/api//chats/" and "api/chats" give the same two segments.
QStringList segmentsOf(const QString &path) {
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

bool matches(const QStringList &pattern, const QStringList &path) {
    if (pattern.size() != path.size()) {
        return false;
    }
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != QLatin1String("*") && pattern[i] != path[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

qint64 FaultInjector::addDelay(const std::optional<QString> &method, const QString &path, Delay delay,
                               std::optional<int> count) {
    _rules.append(Rule{_nextId, method, segmentsOf(path), count, delay, std::nullopt});
    return _nextId++;
}

qint64 FaultInjector::addFailure(const std::optional<QString> &method, const QString &path, int count,
                                 ApiError failure) {
    _rules.append(Rule{_nextId, method, segmentsOf(path), count, {}, std::move(failure)});
    return _nextId++;
}

FaultInjector::Rule *FaultInjector::_take(bool failures, const QString &method, const QString &path) {
    const QStringList segments = segmentsOf(path);
    for (auto &rule : _rules) {
        // Used-up rules stay in the list but are passed over, which lets a later rule for the same
        // path take its turn.
        if (rule.failure.has_value() != failures || (rule.left && *rule.left <= 0)) {
            continue;
        }
        if (rule.method && rule.method->compare(method, Qt::CaseInsensitive) != 0) {
            continue;
        }
        if (!matches(rule.segments, segments)) {
            continue;
        }
        if (rule.left) {
            --*rule.left;
        }
        // Points into `_rules`, so callers copy what they need before the list changes.
        return &rule;
    }
    return nullptr;
}

std::optional<FaultInjector::Delay> FaultInjector::takeDelay(const QString &method, const QString &path) {
    if (const Rule *rule = _take(false, method, path)) {
        return rule->delay;
    }
    return std::nullopt;
}

std::optional<ApiError> FaultInjector::takeFailure(const QString &method, const QString &path) {
    if (const Rule *rule = _take(true, method, path)) {
        return rule->failure;
    }
    return std::nullopt;
}

} // namespace tazu::server
