#include "app/net/api.h"

#include "app/net/http_client.h"
#include "app/net/net_error.h"
#include "protocol/api_error.h"

#include <QPointer>
#include <QUrlQuery>

namespace tazu {

namespace {

const QString kNetwork = QStringLiteral("network");
const QString kMediaPrefix = QStringLiteral("/api/media/");
const QString kBadSegment = QStringLiteral("часть адреса не может быть пустой, «.» или «..»");

bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}

ApiError networkError(const NetError &error) {
    if (error.timedOut()) {
        return ApiError(0, kNetwork, QStringLiteral("Сервер не отвечает"));
    }
    return ApiError(0, kNetwork, QStringLiteral("Нет связи с сервером (%1)").arg(error.reason()));
}

// The Api went away while its request was under way.
ApiError closedError() {
    return networkError(NetError::failure(QStringLiteral("соединение закрыто")));
}

} // namespace

Api::Api(QUrl base, std::optional<QByteArray> devCa, NetTimings timings, QObject *parent)
    : QObject(parent), _base(std::move(base)), _devCa(std::move(devCa)), _timings(timings),
      _client(std::make_unique<HttpClient>(_devCa, _timings)) {}

Api::~Api() = default;

void Api::close() {
    _client.reset();
}

HttpClient &Api::_io() const {
    if (!_client) {
        throw noServerError();
    }
    return *_client;
}

QUrl Api::wsUri() const {
    QUrl uri = _base;
    uri.setScheme(_base.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    uri.setPath(QStringLiteral("/ws"));
    uri.setQuery(QString());
    uri.setFragment(QString());
    return uri;
}

HttpHeaders Api::_headers(bool json) const {
    HttpHeaders headers;
    if (json) {
        headers.append({QByteArrayLiteral("content-type"), QByteArrayLiteral("application/json; charset=utf-8")});
    }
    if (_token) {
        headers.append({QByteArrayLiteral("authorization"), "Bearer " + _token->toUtf8()});
    }
    return headers;
}

QUrl Api::_uri(const QString &path, const std::optional<Query> &query, bool encoded) const {
    QUrl uri = _base;
    // Decoded mode would encode an encoded segment's "%" a second time.
    uri.setPath(path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path,
                encoded ? QUrl::TolerantMode : QUrl::DecodedMode);
    uri.setQuery(QString());
    uri.setFragment(QString());
    if (query) {
        QUrlQuery items;
        for (const auto &[name, value] : *query) {
            items.addQueryItem(QString::fromUtf8(QUrl::toPercentEncoding(name)),
                               QString::fromUtf8(QUrl::toPercentEncoding(value)));
        }
        uri.setQuery(items);
    }
    return uri;
}

QCoro::Task<J> Api::get(QString path, std::optional<Query> query) {
    co_return co_await _send(QByteArrayLiteral("GET"), std::move(path), std::nullopt, std::move(query));
}

QCoro::Task<J> Api::post(QString path, std::optional<Json> body) {
    co_return co_await _send(QByteArrayLiteral("POST"), std::move(path), std::move(body), std::nullopt);
}

QCoro::Task<J> Api::put(QString path, Json body) {
    co_return co_await _send(QByteArrayLiteral("PUT"), std::move(path), std::move(body), std::nullopt);
}

QCoro::Task<J> Api::patch(QString path, Json body) {
    co_return co_await _send(QByteArrayLiteral("PATCH"), std::move(path), std::move(body), std::nullopt);
}

QCoro::Task<J> Api::del(QString path) {
    co_return co_await _send(QByteArrayLiteral("DELETE"), std::move(path), std::nullopt, std::nullopt);
}

void Api::checkSegment(const QString &segment) {
    if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String("..")) {
        throw FormatError(kBadSegment);
    }
}

QCoro::Task<J> Api::getSegment(QString prefix, QString segment) {
    checkSegment(segment);
    QString path = std::move(prefix);
    if (!path.endsWith(QLatin1Char('/'))) {
        path += QLatin1Char('/');
    }
    path += QString::fromLatin1(QUrl::toPercentEncoding(segment));
    co_return co_await _send(QByteArrayLiteral("GET"), std::move(path), std::nullopt, std::nullopt, true);
}

QCoro::Task<J> Api::_send(QByteArray method, QString path, std::optional<Json> body, std::optional<Query> query,
                          bool encoded) {
    QPointer<Api> self(this);
    HttpClient &io = _io();
    const QByteArray payload = body ? jsonText(*body) : QByteArray();
    const HttpLimits limits{_timings.connect, std::nullopt, _timings.request, _timings.request, maxAnswer};
    HttpAnswer answer;
    try {
        answer = co_await io.send(std::move(method), _uri(path, query, encoded), _headers(true), payload, limits);
    } catch (const NetError &error) {
        if (error.tooLarge()) {
            throw ApiError(0, QStringLiteral("bad_response"), QStringLiteral("Сервер прислал слишком большой ответ"));
        }
        throw networkError(error);
    }
    if (!self) {
        throw closedError();
    }
    co_return _decode(answer.status, answer.body);
}

J Api::_decode(int status, const QByteArray &body) {
    std::optional<J> reader;
    if (body.isEmpty()) {
        reader = J::of(Json::object());
    } else {
        try {
            reader = J::decode(body);
        } catch (const FormatError &) {
        }
    }
    if (!reader) {
        if (isSuccess(status)) {
            throw ApiError(0, QStringLiteral("bad_response"), QStringLiteral("Сервер прислал непонятный ответ"));
        }
        throw ApiError(status, QStringLiteral("server_error"), QStringLiteral("Ошибка сервера (%1)").arg(status));
    }
    if (isSuccess(status)) {
        return *reader;
    }
    std::optional<ApiError> error;
    try {
        error = ApiError::fromJson(status, *reader);
    } catch (const FormatError &) {
        // An error body whose fields have the wrong types says no more than
        // one that is not JSON at all.
        error = ApiError(status, QStringLiteral("server_error"), QStringLiteral("Ошибка сервера (%1)").arg(status));
    }
    if (status == 401 && _token) {
        // Last use of this object: a listener may log out and drop it.
        emit unauthorized();
    }
    throw *error;
}

QCoro::Task<QByteArray> Api::download(QString path, Progress progress, std::optional<qint64> maxBytes) {
    QPointer<Api> self(this);
    HttpClient &io = _io();
    std::optional<Query> query;
    if (path.startsWith(kMediaPrefix)) {
        query = Query{{QStringLiteral("cache"), QStringLiteral("2")}};
    }
    TransferProgress onChunk;
    if (progress) {
        onChunk = [progress = std::move(progress)](qint64 received, qint64 length) {
            if (length > 0) {
                progress(static_cast<double>(received) / static_cast<double>(length));
            }
        };
    }
    const HttpLimits limits{_timings.connect, std::nullopt, _timings.request, _timings.transferStall, maxBytes};
    const HttpAnswer answer =
        co_await io.send(QByteArrayLiteral("GET"), _uri(path, query), _headers(false), {}, limits, std::move(onChunk));
    if (!self) {
        throw closedError();
    }
    if (answer.status != 200) {
        // Throws for every error status; another success keeps its bytes.
        (void)_decode(answer.status, answer.body);
    }
    co_return answer.body;
}

QCoro::Task<J> Api::upload(QByteArray bytes, Query query, Progress progress) {
    QPointer<Api> self(this);
    (void)_io();
    HttpHeaders headers = _headers(false);
    headers.append({QByteArrayLiteral("content-type"), QByteArrayLiteral("application/octet-stream")});
    TransferProgress onSent;
    if (progress) {
        onSent = [progress = std::move(progress)](qint64 sent, qint64 total) {
            progress(total == 0 ? 1.0 : static_cast<double>(sent) / static_cast<double>(total));
        };
    }
    const HttpAnswer answer = co_await uploadBytes(_uri(QStringLiteral("/api/media"), query), std::move(bytes),
                                                   std::move(headers), std::move(onSent), _devCa, _timings);
    if (!self) {
        throw closedError();
    }
    co_return _decode(answer.status, answer.body);
}

} // namespace tazu
