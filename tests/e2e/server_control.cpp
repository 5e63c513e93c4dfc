#include "server_control.h"

#include <QStringList>

namespace tazu::test {

ServerFailure failureOf(QString method, QString path, int status, int count, QString code,
                        std::optional<Json> details) {
    ServerFailure failure;
    failure.method = std::move(method);
    failure.path = std::move(path);
    failure.count = count;
    failure.status = status;
    failure.code = std::move(code);
    failure.details = std::move(details);
    return failure;
}

bool pathMatches(const QString &pattern, const QString &path) {
    const QStringList want = pattern.split(QLatin1Char('/'));
    const QStringList have = path.split(QLatin1Char('/'));
    if (want.size() != have.size()) {
        return false;
    }
    for (qsizetype i = 0; i < want.size(); ++i) {
        if (want[i] != QLatin1String("*") && want[i] != have[i]) {
            return false;
        }
    }
    return true;
}

QList<ServerLogEntry> matching(const QList<ServerLogEntry> &log, const QString &method, const QString &path) {
    QList<ServerLogEntry> out;
    for (const ServerLogEntry &entry : log) {
        if ((method.isEmpty() || entry.method == method) && pathMatches(path, entry.path)) {
            out.append(entry);
        }
    }
    return out;
}

QList<ServerLogEntry> fromDevice(const QList<ServerLogEntry> &log, qint64 deviceId) {
    QList<ServerLogEntry> out;
    for (const ServerLogEntry &entry : log) {
        if (entry.deviceId == deviceId) {
            out.append(entry);
        }
    }
    return out;
}

QList<Json> keyUploads(const ServerControl &control) {
    QList<Json> bodies;
    const QString path = QStringLiteral("/api/devices/keys");
    for (const ServerLogEntry &entry : matching(control.log(), QStringLiteral("PUT"), path)) {
        bodies.append(entry.body.value_or(Json()));
    }
    return bodies;
}

} // namespace tazu::test
