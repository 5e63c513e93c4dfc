#include "http/file_streamer.h"

#include <QFile>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <utility>

namespace tazu::server {

namespace {

constexpr qint64 kSlice = 256 * 1024;
constexpr qint64 kHighWater = 2 * 1024 * 1024;
// Slices per turn of the event loop: other clients get their turn too.
constexpr int kSlicesPerTurn = 16;

} // namespace

void FileStreamer::start(QTcpSocket *socket, std::shared_ptr<QFile> file, qint64 size, QObject *context,
                       std::function<void()> done) {
    auto *sender = new FileStreamer(socket, std::move(file), size, context, std::move(done));
    sender->_pump();
}

FileStreamer::FileStreamer(QTcpSocket *socket, std::shared_ptr<QFile> file, qint64 size, QObject *context,
                       std::function<void()> done)
    : QObject(socket), _socket(socket), _file(std::move(file)), _left(size), _context(context),
      _done(std::move(done)) {
    connect(socket, &QTcpSocket::bytesWritten, this, &FileStreamer::_pump);
    if (auto *tls = qobject_cast<QSslSocket *>(socket)) {
        connect(tls, &QSslSocket::encryptedBytesWritten, this, &FileStreamer::_pump);
    }
}

qint64 FileStreamer::_backlog() const {
    qint64 backlog = _socket->bytesToWrite();
    if (const auto *tls = qobject_cast<const QSslSocket *>(_socket)) {
        backlog += tls->encryptedBytesToWrite();
    }
    return backlog;
}

void FileStreamer::_pump() {
    _scheduled = false;
    if (_socket->state() != QAbstractSocket::ConnectedState) {
        return;
    }
    for (int slice = 0; slice < kSlicesPerTurn && _left > 0 && _backlog() < kHighWater; ++slice) {
        const QByteArray bytes = _file->read(std::min(kSlice, _left));
        if (bytes.isEmpty()) {
            // The file ended early: the answer cannot be completed.
            _left = 0;
            _socket->abort();
            deleteLater();
            return;
        }
        _socket->write(bytes);
        _left -= bytes.size();
    }
    if (_left <= 0) {
        disconnect(_socket, nullptr, this, nullptr);
        deleteLater();
        // Once only, whatever else is still queued for this sender.
        if (auto done = std::exchange(_done, nullptr); done && _context) {
            done();
        }
        return;
    }
    // A socket that takes everything at once reports no progress; come back
    // on the next turn instead.
    if (_backlog() < kHighWater && !_scheduled) {
        _scheduled = true;
        QTimer::singleShot(0, this, &FileStreamer::_pump);
    }
}

} // namespace tazu::server
