#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace tazu::server {

// How large request bodies may be, and which go to disk as they arrive.
struct BodyRules {
    // Bodies of requests that `spools` picks: written to a file in `spoolDir`
    // while they arrive, up to `spoolLimit` bytes.
    QString spoolDir;
    qint64 spoolLimit = 0;
    std::function<bool(const QByteArray &method, const QByteArray &rawPath)> spools;
    // Every other body is held in memory up to this size.
    qint64 memoryLimit = 0;
};

} // namespace tazu::server
