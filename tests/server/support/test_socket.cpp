#include "server/support/test_socket.h"

#include "support/run_sync.h"

#include <QCoroWebSocket>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkProxy>
#include <QTimer>

namespace tazu::test {

namespace {

QCoro::Task<bool> openSocket(QWebSocket &socket, QUrl url) {
    co_return co_await qCoro(socket).open(url, std::chrono::milliseconds(5000));
}

} // namespace

bool waitUntil(const std::function<bool()> &done, int ms) {
    if (done()) {
        return true;
    }
    QEventLoop loop;
    QTimer tick;
    // What `done` said when the loop stopped: a condition over data that
    // another thread keeps adding to (live audio) may not hold a moment later.
    bool met = false;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done()) {
            met = true;
            loop.quit();
        }
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    tick.start(5);
    loop.exec();
    return met || done();
}

void settleEvents(int ms) {
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    // Two idle passes in a row: a wake-up from another thread that lands
    // between them still runs.
    int idlePasses = 0;
    while (idlePasses < 2 && clock.elapsed() < ms) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        idlePasses = loop.processEvents(QEventLoop::AllEvents) ? 0 : idlePasses + 1;
    }
}

TestSocket::TestSocket() {
    _socket.setProxy(QNetworkProxy::NoProxy);
    QObject::connect(&_socket, &QWebSocket::textMessageReceived,
                     [this](const QString &text) { _frames.append(Json::parse(text.toStdString())); });
    QObject::connect(&_socket, &QWebSocket::disconnected, [this] { _closed = true; });
    // A connection that ends without the closing handshake reports an error first.
    QObject::connect(&_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), [this] {
        if (!_closed) {
            _abrupt = true;
        }
    });
}

bool TestSocket::open(quint16 port, const QString &scheme, const std::optional<QSslConfiguration> &ssl) {
    if (ssl) {
        _socket.setSslConfiguration(*ssl);
    }
    return runSync(openSocket(_socket, QUrl(QStringLiteral("%1://127.0.0.1:%2/ws").arg(scheme).arg(port))));
}

void TestSocket::sendJson(const Json &frame) {
    sendText(QString::fromStdString(frame.dump()));
}

void TestSocket::sendText(const QString &text) {
    _socket.sendTextMessage(text);
}

std::optional<Json> TestSocket::auth(const QString &token) {
    sendJson({{"t", "auth"}, {"token", token.toStdString()}});
    return next("hello");
}

std::optional<Json> TestSocket::next(const std::string &t, int ms) {
    std::optional<Json> found;
    waitUntil(
        [&] {
            for (qsizetype i = 0; i < _frames.size(); ++i) {
                if (_frames[i].value("t", std::string()) == t) {
                    found = _frames.takeAt(i);
                    return true;
                }
            }
            return false;
        },
        ms);
    return found;
}

bool TestSocket::quiet(const std::string &t, int ms) {
    waitUntil([] { return false; }, ms);
    return std::none_of(_frames.cbegin(), _frames.cend(),
                        [&](const Json &frame) { return frame.value("t", std::string()) == t; });
}

std::optional<int> TestSocket::closeCode(int ms) {
    if (!waitUntil([this] { return _closed; }, ms)) {
        return std::nullopt;
    }
    return _abrupt ? -1 : static_cast<int>(_socket.closeCode());
}

} // namespace tazu::test
