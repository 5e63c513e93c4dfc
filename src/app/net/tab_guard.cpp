#include "app/net/tab_guard.h"

#include <QCoroLocalSocket>
#include <QCoroTimer>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <cstdio>

namespace tazu {

namespace {

const QByteArray kQuit = QByteArrayLiteral("quit\n");
constexpr qint64 kMaxRequest = 64;
constexpr auto kConnectTimeout = std::chrono::milliseconds(2000);

// The socket's name follows the data directory, so copies with other
// settings never meet; it is short enough for any socket path.
QString socketNameFor(const QString &dataDir) {
    const QByteArray digest = QCryptographicHash::hash(QDir(dataDir).absolutePath().toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("tazu-") + QString::fromLatin1(digest.toHex().left(24));
}

} // namespace

TabGuard::TabGuard(const QString &dataDir, Timings timings, QObject *parent)
    : QObject(parent), _lock(QDir(dataDir).filePath(QStringLiteral("tazu.lock"))), _name(socketNameFor(dataDir)),
      _timings(timings) {
    QDir().mkpath(dataDir);
    // A running copy keeps its lock however old; only a dead owner's lock is stale.
    _lock.setStaleLockTime(0);
}

TabGuard::~TabGuard() = default;

QCoro::Task<bool> TabGuard::acquire() {
    co_return _tryLock();
}

QCoro::Task<bool> TabGuard::takeOver() {
    const QPointer<TabGuard> self(this);
    {
        QLocalSocket socket;
        socket.connectToServer(_name);
        if (co_await qCoro(socket).waitForConnected(kConnectTimeout)) {
            socket.write(kQuit);
            socket.flush();
            co_await qCoro(socket).waitForDisconnected(kConnectTimeout);
        }
    }
    const QDeadlineTimer deadline(_timings.takeOver);
    while (self && !_tryLock()) {
        if (deadline.hasExpired()) {
            co_return false;
        }
        co_await QCoro::sleepFor(_timings.poll);
    }
    co_return self != nullptr;
}

bool TabGuard::_tryLock() {
    if (_lock.isLocked()) {
        return true;
    }
    if (!_lock.tryLock(0)) {
        if (_lock.error() != QLockFile::LockFailedError) {
            // An unwritable data directory: the settings would fail the same way.
            std::fprintf(stderr, "запуск: не удалось занять %s\n", qUtf8Printable(_lock.fileName()));
        }
        return false;
    }
    _listen();
    return true;
}

void TabGuard::_listen() {
    _server = new QLocalServer(this);
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    // Whatever socket is left under this name belongs to a copy that is gone.
    QLocalServer::removeServer(_name);
    if (!_server->listen(_name)) {
        std::fprintf(stderr, "запуск: другие копии не смогут попросить эту закрыться: %s\n",
                     qUtf8Printable(_server->errorString()));
        return;
    }
    connect(_server, &QLocalServer::newConnection, this, &TabGuard::_onConnection);
}

void TabGuard::_onConnection() {
    while (QLocalSocket *socket = _server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() > kMaxRequest) {
                socket->disconnectFromServer();
                return;
            }
            if (!socket->canReadLine()) {
                return;
            }
            const QByteArray request = socket->readLine(kMaxRequest);
            socket->disconnectFromServer();
            if (request == kQuit) {
                emit quitRequested();
            }
        });
    }
}

} // namespace tazu
