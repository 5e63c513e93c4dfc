#pragma once

#include "protocol/api_error.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tazu::server {

// Test-only faults on the REST listener: requests held for a while, or
// answered with an error without being handled. Path patterns use "*" for
// one segment ("/api/chats/*/messages").
class FaultInjector final {
public:
    struct Delay {
        int ms = 0;
        // The request is handled at once and only its reply is held, so a
        // later request can be answered first from the newer state.
        bool replyOnly = false;
    };

    // `count` absent: until reset.
    qint64 addDelay(const std::optional<QString> &method, const QString &path, Delay delay, std::optional<int> count);
    qint64 addFailure(const std::optional<QString> &method, const QString &path, int count, ApiError failure);
    void reset() { _rules.clear(); }

    // The hold of the first matching delay, using up one of its count.
    [[nodiscard]] std::optional<Delay> takeDelay(const QString &method, const QString &path);
    // The error of the first matching failure, using up one of its count.
    [[nodiscard]] std::optional<ApiError> takeFailure(const QString &method, const QString &path);

private:
    struct Rule {
        qint64 id = 0;
        std::optional<QString> method;
        QStringList segments;
        std::optional<int> left;
        Delay delay;
        std::optional<ApiError> failure;
    };

    [[nodiscard]] Rule *_take(bool failures, const QString &method, const QString &path);

    QList<Rule> _rules;
    qint64 _nextId = 1;
};

} // namespace tazu::server
