/*
 * Looks up one query key, telling an absent key from an empty value.
 */
#include "http/http_request.h"

namespace tazu::server {

std::optional<QString> HttpRequest::queryValue(const QString &key) const {
    if (!query.hasQueryItem(key)) {
        return std::nullopt;
    }
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

} // namespace tazu::server
