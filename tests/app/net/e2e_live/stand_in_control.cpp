/*
 * Translates the scenarios' control calls into HTTP requests to the server's /control routes and
 * turns its log back into ServerLogEntry values. A reply other than 200 is recorded as a test
 * failure, and the calling code carries on. Two pieces of state shape the log: _hidden holds
 * sequence numbers that log() skips, and _next is how far hideNewest has read. log() ignores _next
 * and fetches everything from 0 each time.
 */
#include "stand_in_control.h"

#include <gtest/gtest.h>

namespace tazu::test {

namespace {

// An empty method and missing details are left out of the object altogether, so the server sees no
// key instead of an empty value.
Json failureBody(const ServerFailure &failure) {
    Json body{{"path", failure.path.toStdString()},
              {"count", failure.count},
              {"status", failure.status},
              {"code", failure.code.toStdString()},
              {"message", failure.message.toStdString()}};
    if (!failure.method.isEmpty()) {
        body["method"] = failure.method.toStdString();
    }
    if (failure.details) {
        body["details"] = *failure.details;
    }
    return body;
}

} // namespace

void StandInControl::fail(ServerFailure failure) {
    const Response reply = _http.control(QStringLiteral("POST"), QStringLiteral("/control/fail"), failureBody(failure));
    EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
}

void StandInControl::delay(ServerDelay delay) {
    Json body{{"path", delay.path.toStdString()}, {"ms", delay.ms}};
    if (!delay.method.isEmpty()) {
        body["method"] = delay.method.toStdString();
    }
    if (delay.count) {
        body["count"] = *delay.count;
    }
    const Response reply = _http.control(QStringLiteral("POST"), QStringLiteral("/control/delay"), body);
    EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
}

std::pair<QList<ServerLogEntry>, qint64> StandInControl::_read(qint64 since) const {
    const Response reply = _http.control(QStringLiteral("GET"), QStringLiteral("/control/log?since=%1").arg(since));
    EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
    QList<ServerLogEntry> entries;
    // Fields absent from an entry fall back to 0 or an empty string.
    for (const Json &entry : reply.body.value("entries", Json::array())) {
        entries.append(ServerLogEntry{
            .seq = entry.value("seq", qint64(0)),
            .method = QString::fromStdString(entry.value("method", std::string())),
            .path = QString::fromStdString(entry.value("path", std::string())),
            .status = entry.value("status", 0),
            .userId = entry.value("userId", qint64(0)),
            .deviceId = entry.value("deviceId", qint64(0)),
            .body = std::nullopt,
        });
    }
    // Without a "next" in the reply the caller's position is kept, so the cursor does not jump
    // back.
    return {entries, reply.body.value("next", since)};
}

QList<ServerLogEntry> StandInControl::log() const {
    QList<ServerLogEntry> shown;
    for (const ServerLogEntry &entry : _read(0).first) {
        if (!_hidden.contains(entry.seq)) {
            shown.append(entry);
        }
    }
    return shown;
}

void StandInControl::hideNewest(const QString &method, const QString &path, std::optional<qint64> deviceId) {
    const auto [entries, next] = _read(_next);
    // The log is matched on the bare path: /api/chats/5/messages?limit=200 is looked up as
    // /api/chats/5/messages.
    const QString bare = path.section(QLatin1Char('?'), 0, 0);
    std::optional<qint64> newest;
    // Later matches overwrite earlier ones, so the last one in log order wins.
    for (const ServerLogEntry &entry : entries) {
        if (entry.method == method && entry.path == bare && (!deviceId || entry.deviceId == *deviceId)) {
            newest = entry.seq;
        }
    }
    EXPECT_TRUE(newest) << method.toStdString() << ' ' << bare.toStdString() << " is not in the log";
    if (newest) {
        _hidden.insert(*newest);
    }
    // Moves past everything just read, matched or not. Entries passed over here stay visible and
    // cannot be hidden by a later call, so hideNewest belongs directly after the request it is
    // meant for.
    _next = next;
}

void StandInControl::clearLog() {
    EXPECT_EQ(_http.control(QStringLiteral("DELETE"), QStringLiteral("/control/log")).status, 200);
}

void StandInControl::reset() {
    EXPECT_EQ(_http.control(QStringLiteral("POST"), QStringLiteral("/control/reset"), Json::object()).status, 200);
}

} // namespace tazu::test
