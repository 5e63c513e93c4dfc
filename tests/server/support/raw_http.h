#pragma once

#include <QByteArray>
#include <QHash>
#include <QTcpSocket>

#include <optional>

namespace tazu::test {

struct RawResponse {
    int status = 0;
    QHash<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
};

// HTTP/1.1 written by hand on one kept-alive connection, for what a normal
// client never sends: bodies announced but not sent, several requests in a
// row on one connection, forged headers.
class RawHttp final {
public:
    bool open(quint16 port);
    void write(const QByteArray &bytes);
    // The next complete response (with a Content-Length body) within `ms`.
    std::optional<RawResponse> response(int ms = 10000);
    [[nodiscard]] bool connected() const { return _socket.state() == QAbstractSocket::ConnectedState; }
    // Whether the server ended the connection within `ms`; what it sent
    // before is kept for response().
    [[nodiscard]] bool closedWithin(int ms);

    // A request head: method, path, headers, an announced length and an optional token.
    [[nodiscard]] static QByteArray head(const QByteArray &method, const QByteArray &path, qint64 contentLength,
                                         const QString &token = {},
                                         const QByteArray &contentType = "application/octet-stream");

private:
    QTcpSocket _socket;
    QByteArray _buffer;
};

} // namespace tazu::test
