#include "test_https_server.h"

#include <QSslSocket>

namespace tazu::test {

namespace {

QByteArray reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}

QByteArray headBytes(int status, qint64 contentLength, const QByteArray &contentType) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    if (!contentType.isEmpty()) {
        head += "Content-Type: " + contentType + "\r\n";
    }
    head += "Content-Length: " + QByteArray::number(contentLength) + "\r\nConnection: close\r\n\r\n";
    return head;
}

} // namespace

void TestResponder::respond(int status, const QByteArray &body, const QByteArray &contentType) const {
    head(status, body.size(), contentType);
    write(body);
    close();
}

void TestResponder::head(int status, qint64 contentLength, const QByteArray &contentType) const {
    write(headBytes(status, contentLength, contentType));
}

void TestResponder::write(const QByteArray &bytes) const {
    if (_socket) {
        _socket->write(bytes);
        _socket->flush();
    }
}

void TestResponder::close() const {
    if (_socket) {
        _socket->disconnectFromHost();
    }
}

TestHttpsServer::TestHttpsServer(const TlsIdentity &identity) {
    _server.setSslConfiguration(identity.serverConfiguration());
    connect(&_server, &QTcpServer::pendingConnectionAvailable, this, &TestHttpsServer::_accept);
    if (!_server.listen(QHostAddress::LocalHost, 0)) {
        qFatal("test server: cannot listen");
    }
}

QUrl TestHttpsServer::baseUrl() const {
    return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(_server.serverPort()));
}

void TestHttpsServer::_accept() {
    while (auto *socket = qobject_cast<QSslSocket *>(_server.nextPendingConnection())) {
        socket->setParent(this);
        _buffers.insert(socket, {});
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { _read(socket); });
        connect(socket, &QSslSocket::disconnected, this, [this, socket] {
            _buffers.remove(socket);
            socket->deleteLater();
        });
        _read(socket);
    }
}

void TestHttpsServer::_read(QSslSocket *socket) {
    QByteArray &buffer = _buffers[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        return;
    }
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    TestRequest request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    const QUrl target(QString::fromUtf8(first.value(1)));
    request.path = target.path();
    request.query = QUrlQuery(target);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0) {
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
    }
    const qint64 length = request.headers.value("content-length", "0").toLongLong();
    if (buffer.size() - end - 4 < length) {
        return;
    }
    request.body = buffer.mid(end + 4, length);
    buffer.clear();
    _requests.append(request);
    if (_handler) {
        _handler(request, TestResponder(socket));
    }
}

} // namespace tazu::test
