/*
 * Builds the replies that handlers return. Successes without data and errors both go through json
 * and so share its content type, while raw bytes and streamed files always carry status 200.
 */
#include "http/reply.h"

#include "protocol/api_error.h"

namespace tazu::server {

Reply Reply::json(const Json &object, int status) {
    return Reply{status, QByteArrayLiteral("application/json; charset=utf-8"), jsonText(object), nullptr, 0};
}

Reply Reply::ok() {
    return json(Json::object());
}

Reply Reply::error(const ApiError &error) {
    return json(error.toJson(), error.status());
}

Reply Reply::bytes(QByteArray body, QByteArray contentType) {
    return Reply{200, std::move(contentType), std::move(body), nullptr, 0};
}

Reply Reply::stream(std::shared_ptr<QFile> file, qint64 size) {
    return Reply{200, QByteArrayLiteral("application/octet-stream"), QByteArray(), std::move(file), size};
}

} // namespace tazu::server
