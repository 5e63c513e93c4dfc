/*
 * Sends requests to the server on the loopback address and hands back each reply as a plain
 * Response. The public methods differ in the address, content type and token they set; all of them
 * end in _send(), which awaits the network reply, while runSync() turns that into an ordinary
 * blocking call. An HTTP refusal is a normal result here, left for the test to judge.
 */
#include "server/support/server_client.h"

#include "support/run_sync.h"

#include <QCoroNetworkReply>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace tazu::test {

ServerClient::ServerClient(quint16 port, const QString &scheme)
    : _base(QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port)) {
    // Keeps a proxy set for the application or the system out of the way of loopback requests.
    _nam.setProxy(QNetworkProxy::NoProxy);
}

void ServerClient::setControl(quint16 port, const QString &token) {
    _controlBase = QStringLiteral("http://127.0.0.1:%1").arg(port);
    _controlToken = token;
}

Response ServerClient::call(const QString &method, const QString &path, const std::optional<Json> &body,
                            const QString &token) {
    // No body at all sends zero bytes, which is not the same as passing a JSON null.
    return callRaw(method, path, body ? jsonText(*body) : QByteArray(), token);
}

Response ServerClient::callRaw(const QString &method, const QString &path, const QByteArray &body,
                               const QString &token) {
    // The path is parsed as part of a URL, so special characters must already be percent-encoded,
    // as in "%20" for a blank.
    QNetworkRequest request(QUrl(_base + path));
    // The client sends this type on every request, GET and DELETE included.
    request.setRawHeader("content-type", "application/json; charset=utf-8");
    if (!token.isEmpty()) {
        request.setRawHeader("authorization", "Bearer " + token.toUtf8());
    }
    if (_ssl) {
        request.setSslConfiguration(*_ssl);
    }
    return runSync(_send(request, method, body));
}

Response ServerClient::upload(const QString &path, const QByteArray &body, const QString &token) {
    QNetworkRequest request(QUrl(_base + path));
    request.setRawHeader("content-type", "application/octet-stream");
    // Unlike callRaw(), this sends the header even for an empty token.
    request.setRawHeader("authorization", "Bearer " + token.toUtf8());
    if (_ssl) {
        request.setSslConfiguration(*_ssl);
    }
    return runSync(_send(request, QStringLiteral("POST"), body));
}

Response ServerClient::control(const QString &method, const QString &path, const std::optional<Json> &body,
                               bool withToken) {
    // The control surface has its own port and is always plain http, whatever scheme the client
    // was made with. setControl() must come first, or there is no address to send to.
    QNetworkRequest request(QUrl(_controlBase + path));
    request.setRawHeader("content-type", "application/json; charset=utf-8");
    if (withToken) {
        request.setRawHeader("x-tazu-test", _controlToken.toUtf8());
    }
    return runSync(_send(request, method, body ? jsonText(*body) : QByteArray()));
}

// The parameters are taken by value because a coroutine can outlive the caller's temporaries once
// it suspends.
QCoro::Task<Response> ServerClient::_send(QNetworkRequest request, QString method, QByteArray body) {
    QNetworkReply *reply = _nam.sendCustomRequest(request, method.toLatin1(), body);
    co_await reply;
    Response response;
    // When no HTTP answer came, as with a refused connection, the attribute is missing and the
    // status becomes 0.
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.raw = reply->readAll();
    for (const auto &[name, value] : reply->rawHeaderPairs()) {
        response.headers.insert(name.toLower(), value);
    }
    // Parsing without exceptions yields a discarded value for text that isn't JSON, media bytes
    // for instance. It is replaced by null below, and the bytes remain available in raw.
    response.body = Json::parse(response.raw.constBegin(), response.raw.constEnd(), nullptr, false);
    if (response.body.is_discarded()) {
        response.body = Json();
    }
    // The reply may still be delivering the signal that resumed this coroutine, so it is deleted
    // later from the event loop and not at once.
    reply->deleteLater();
    co_return response;
}

} // namespace tazu::test
