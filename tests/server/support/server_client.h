#pragma once

#include "protocol/j.h"

#include <QCoroTask>
#include <QHash>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QString>

#include <optional>

class QNetworkRequest;

namespace tazu::test {

// The methods, named as the tests write them.
inline const QString GET = QStringLiteral("GET");
inline const QString PUT = QStringLiteral("PUT");
inline const QString POST = QStringLiteral("POST");
inline const QString PATCH = QStringLiteral("PATCH");
inline const QString DELETE = QStringLiteral("DELETE");

struct Response {
    int status = 0;
    Json body; // null when the body was not JSON
    QByteArray raw;
    QHash<QByteArray, QByteArray> headers; // lower-case names

    [[nodiscard]] std::string code() const { return body.value("code", std::string()); }
    [[nodiscard]] std::string message() const { return body.value("message", std::string()); }
};

// HTTP to the server under test, one call at a time, on its real port.
class ServerClient final {
public:
    explicit ServerClient(quint16 port, const QString &scheme = QStringLiteral("http"));

    void setControl(quint16 port, const QString &token);
    void setSslConfiguration(const QSslConfiguration &config) { _ssl = config; }

    Response call(const QString &method, const QString &path, const std::optional<Json> &body = std::nullopt,
                  const QString &token = {});
    Response callRaw(const QString &method, const QString &path, const QByteArray &body, const QString &token = {});
    // A raw body as the client uploads media: application/octet-stream.
    Response upload(const QString &path, const QByteArray &body, const QString &token);
    // A control surface request, with its token unless `withToken` is false.
    Response control(const QString &method, const QString &path, const std::optional<Json> &body = std::nullopt,
                     bool withToken = true);

private:
    QCoro::Task<Response> _send(QNetworkRequest request, QString method, QByteArray body);

    QNetworkAccessManager _nam;
    QString _base;
    QString _controlBase;
    QString _controlToken;
    std::optional<QSslConfiguration> _ssl;
};

} // namespace tazu::test
