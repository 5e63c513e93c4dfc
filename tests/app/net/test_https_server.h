#pragma once

#include "support/test_certs.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSslServer>
#include <QUrl>
#include <QUrlQuery>

#include <functional>

namespace tazu::test {

struct TestRequest {
    QByteArray method;
    // The request target exactly as it arrived, encoding included.
    QByteArray target;
    QString path;
    QUrlQuery query;
    // Names in lower case.
    QMap<QByteArray, QByteArray> headers;
    QByteArray body;
};

// The answering side of one request; copies share the connection. Every
// answer closes the connection after it.
class TestResponder {
public:
    explicit TestResponder(QSslSocket *socket) : _socket(socket) {}

    void respond(int status, const QByteArray &body,
                 const QByteArray &contentType = QByteArrayLiteral("application/json")) const;
    // Status and headers only; the body follows through write().
    void head(int status, qint64 contentLength,
              const QByteArray &contentType = QByteArrayLiteral("application/octet-stream")) const;
    void write(const QByteArray &bytes) const;
    void close() const;

private:
    QPointer<QSslSocket> _socket;
};

// A minimal HTTPS/1.1 server on 127.0.0.1 for the replies a real server
// would never give: garbage, silence, stalls. The handler sees each complete
// request and answers through the responder, now, later or never.
class TestHttpsServer final : public QObject {
public:
    using Handler = std::function<void(const TestRequest &, const TestResponder &)>;

    explicit TestHttpsServer(const TlsIdentity &identity);

    void setHandler(Handler handler) { _handler = std::move(handler); }
    [[nodiscard]] QUrl baseUrl() const;
    [[nodiscard]] const QList<TestRequest> &requests() const { return _requests; }

private:
    void _accept();
    void _read(QSslSocket *socket);

    QSslServer _server;
    Handler _handler;
    QList<TestRequest> _requests;
    QMap<QSslSocket *, QByteArray> _buffers;
};

} // namespace tazu::test
