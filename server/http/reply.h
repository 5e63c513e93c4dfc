#pragma once

#include "protocol/j.h"

#include <QByteArray>

#include <memory>

class QFile;

namespace tazu {
class ApiError;
} // namespace tazu

namespace tazu::server {

// What goes back for one request: a status and a body.
struct Reply {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    // Streamed instead of `body` when set: an open file of `fileSize` bytes.
    std::shared_ptr<QFile> file;
    qint64 fileSize = 0;

    // One JSON object: every success and every refusal is one.
    [[nodiscard]] static Reply json(const Json &object, int status = 200);
    // `{}`: success with nothing to say.
    [[nodiscard]] static Reply ok();
    // {"code", "message", "details"?} with the error's status.
    [[nodiscard]] static Reply error(const ApiError &error);
    // Raw bytes as stored, status 200.
    [[nodiscard]] static Reply bytes(QByteArray body, QByteArray contentType);
    // An open file, streamed with its length.
    [[nodiscard]] static Reply stream(std::shared_ptr<QFile> file, qint64 size);
};

} // namespace tazu::server
