#pragma once

#include "protocol/j.h"

#include <QList>
#include <QString>

#include <optional>

namespace tazu::test {

// The next `count` requests that match are answered with this error without
// being handled. An empty method matches every method; in `path` a "*"
// stands for one path segment (/api/chats/*/messages).
struct ServerFailure final {
    QString method;
    QString path;
    int count = 1;
    int status = 500;
    QString code = QStringLiteral("server_error");
    QString message = QStringLiteral("Ошибка сервера");
    std::optional<Json> details;
};

// A failure of the next `count` requests of that method and path.
[[nodiscard]] ServerFailure failureOf(QString method, QString path, int status, int count = 1,
                                      QString code = QStringLiteral("server_error"),
                                      std::optional<Json> details = std::nullopt);

// Matching requests wait `ms` before they are handled; `count` of them, or
// every one until reset() when none is given.
struct ServerDelay final {
    QString method;
    QString path;
    int ms = 0;
    std::optional<int> count;
};

// One handled (or refused) REST request; the path carries no query.
struct ServerLogEntry final {
    qint64 seq = 0;
    QString method;
    QString path;
    int status = 0;
    qint64 userId = 0;
    qint64 deviceId = 0;
    // The request body; only the in-memory server keeps it.
    std::optional<Json> body;
};

// What a scenario may do to the server besides calling it: inject failures
// and delays and read the request log. The in-memory server implements it;
// the stand-in server's test control surface offers the same routes.
class ServerControl {
public:
    virtual ~ServerControl() = default;

    virtual void fail(ServerFailure failure) = 0;
    virtual void delay(ServerDelay delay) = 0;
    [[nodiscard]] virtual QList<ServerLogEntry> log() const = 0;
    virtual void clearLog() = 0;
    // Removes every injected failure and delay.
    virtual void reset() = 0;

protected:
    ServerControl() = default;
    ServerControl(const ServerControl &) = default;
    ServerControl &operator=(const ServerControl &) = default;
};

// The entries of `log` whose method and path match (same rules as failures).
[[nodiscard]] QList<ServerLogEntry> matching(const QList<ServerLogEntry> &log, const QString &method,
                                             const QString &path);
// The entries of `log` that one device sent: the other devices of a scenario
// go on with their own timers (history flushes) while a test watches one.
[[nodiscard]] QList<ServerLogEntry> fromDevice(const QList<ServerLogEntry> &log, qint64 deviceId);
// The bodies of the key uploads in the log; null where the server keeps no
// bodies.
[[nodiscard]] QList<Json> keyUploads(const ServerControl &control);
// Whether `path` (without query) matches the pattern of a failure or delay.
[[nodiscard]] bool pathMatches(const QString &pattern, const QString &path);

} // namespace tazu::test
