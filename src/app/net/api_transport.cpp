#include "app/net/api_transport.h"

#include "app/net/api.h"
#include "app/net/net_error.h"
#include "util/error.h"

#include <QUrl>
#include <QUrlQuery>

namespace tazu {

ApiTransport::ApiTransport(Api *api, std::optional<QString> token) : _api(api), _token(std::move(token)) {}

Api &ApiTransport::_bound() const {
    if (!_api || _api->token() != _token) {
        throw noServerError();
    }
    return *_api;
}

QCoro::Task<J> ApiTransport::get(QString path) {
    Api &api = _bound();
    const QUrl relative(path);
    std::optional<Api::Query> query;
    if (relative.hasQuery()) {
        query = Api::Query();
        for (const auto &[name, value] : QUrlQuery(relative).queryItems(QUrl::FullyDecoded)) {
            query->append({name, value});
        }
    }
    co_return co_await api.get(relative.path(QUrl::FullyDecoded), std::move(query));
}

QCoro::Task<J> ApiTransport::post(QString path, Json body) {
    co_return co_await _bound().post(std::move(path), std::move(body));
}

QCoro::Task<J> ApiTransport::put(QString path, Json body) {
    co_return co_await _bound().put(std::move(path), std::move(body));
}

} // namespace tazu
