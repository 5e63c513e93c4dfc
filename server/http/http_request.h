#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrlQuery>

#include <memory>
#include <optional>

namespace tazu::server {

class SpooledBody;

// One HTTP request, copied out of the listener so that it may be handled
// later (a held request outlives the listener's own request object).
struct HttpRequest {
    QString method; // upper case: GET, POST, PUT, PATCH, DELETE
    QString path;   // decoded, without the query
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
    // A body that went to a file as it arrived (or was refused unread); the
    // file goes when the last copy of the request does.
    std::shared_ptr<SpooledBody> spooled;

    [[nodiscard]] QByteArray header(const QByteArray &lowerName) const { return headers.value(lowerName); }
    // The decoded value of a query key, when present.
    [[nodiscard]] std::optional<QString> queryValue(const QString &key) const;
};

} // namespace tazu::server
