/*
 * A small blocking HTTP client over a plain socket, usable without an event loop. Callers open() a
 * connection, write() whatever bytes they like and take the replies one by one with response().
 * Received bytes collect in one buffer that response() and closedWithin() share, so data read by
 * one call stays there for the next.
 */
#include "server/support/raw_http.h"

#include <QElapsedTimer>
#include <QNetworkProxy>

namespace tazu::test {

bool RawHttp::open(quint16 port) {
    _socket.setProxy(QNetworkProxy::NoProxy);
    _socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    return _socket.waitForConnected(5000);
}

void RawHttp::write(const QByteArray &bytes) {
    _socket.write(bytes);
    // A write only queues the bytes; the loop pushes them out before returning and gives up when a
    // wait fails, for example because the peer has closed.
    while (_socket.bytesToWrite() > 0 && _socket.waitForBytesWritten(5000)) {
    }
}

QByteArray RawHttp::head(const QByteArray &method, const QByteArray &path, qint64 contentLength,
                         const QString &token, const QByteArray &contentType) {
    QByteArray out = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + contentType + "\r\n";
    if (!token.isEmpty()) {
        out += "Authorization: Bearer " + token.toUtf8() + "\r\n";
    }
    // The length is only announced. Nothing compares it with the bytes written afterwards, so a
    // test may send fewer or none.
    out += "Content-Length: " + QByteArray::number(contentLength) + "\r\n\r\n";
    return out;
}

bool RawHttp::closedWithin(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (_socket.state() != QAbstractSocket::UnconnectedState) {
        const qint64 left = ms - timer.elapsed();
        if (left <= 0) {
            return false;
        }
        // Returns early when data arrives or the connection ends, so the state and the remaining
        // time are checked again on each round.
        _socket.waitForReadyRead(static_cast<int>(left));
        _buffer += _socket.readAll();
    }
    // Bytes that came in together with the close may still sit in the socket.
    _buffer += _socket.readAll();
    return true;
}

std::optional<RawResponse> RawHttp::response(int ms) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const qsizetype end = _buffer.indexOf("\r\n\r\n");
        if (end >= 0) {
            RawResponse response;
            const QList<QByteArray> lines = _buffer.left(end).split('\n');
            // "HTTP/1.1 200 OK" gives 200; a first line without a second word gives 0. Splitting
            // at the line feed leaves a carriage return on each line, which trimming removes from
            // the header values.
            response.status = lines.value(0).split(' ').value(1).toInt();
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0) {
                    response.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                            lines[i].mid(colon + 1).trimmed());
                }
            }
            const qint64 length = response.headers.value("content-length", "0").toLongLong();
            // The 4 is the blank line after the head. With the head ending at 60 and a length of
            // 10, 74 bytes are needed; with fewer the loop reads on and parses the head again.
            if (_buffer.size() >= end + 4 + length) {
                response.body = _buffer.mid(end + 4, length);
                // Only this response is removed, so the start of the next one on the same
                // connection stays in the buffer.
                _buffer.remove(0, end + 4 + length);
                return response;
            }
        }
        const qint64 left = ms - timer.elapsed();
        if (left <= 0 || !_socket.waitForReadyRead(static_cast<int>(left))) {
            return std::nullopt;
        }
        _buffer += _socket.readAll();
    }
}

} // namespace tazu::test
