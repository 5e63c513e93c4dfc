// The stand-in server's connection reader over a real loopback socket: the
// input is everything a client sends (one or more requests, heads and
// bodies, pipelined), and every request it reads is answered.
#include "support/fuzz_support.h"

#include "http/http_connection.h"
#include "http/pending_reply.h"
#include "http/reply.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

using namespace tazu;
using namespace tazu::server;

namespace {

class AnsweringSink final : public RequestSink {
public:
    // The reply is sent before this returns, so no request is left waiting on later work. It
    // echoes the body size: a 5-byte body gives {"size":5}.
    void handle(HttpRequest request, PendingReply reply) override {
        (void)request.queryValue(QStringLiteral("limit"));
        reply.send(Reply::json(Json{{"size", request.body.size()}}));
    }
};

// The entry point keeps one static instance, so the listening socket, spool folder, rules and sink
// outlive each connection that is handed them.
struct Loopback {
    QTcpServer server;
    QTemporaryDir spool;
    BodyRules rules;
    AnsweringSink sink;

    Loopback() {
        // Port 0 lets the system pick a free port, so several fuzzing processes can run side by
        // side; serverPort() tells the client which one it got.
        if (!server.listen(QHostAddress::LocalHost, 0)) {
            __builtin_trap();
        }
        rules.spoolDir = spool.path();
        rules.spoolLimit = 256 * 1024;
        rules.memoryLimit = 64 * 1024;
        // Both method and prefix must match: PUT /api/media/5 spools, while GET /api/media/5 and
        // PUT /api/media do not.
        rules.spools = [](const QByteArray &method, const QByteArray &rawPath) {
            return method == "PUT" && rawPath.startsWith("/api/media/");
        };
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::ensureApp();
    static Loopback loopback;
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, loopback.server.serverPort());
    if (!client.waitForConnected(5000) || !loopback.server.waitForNewConnection(5000)) {
        __builtin_trap();
    }
    // QPointer turns null when the connection is destroyed, which is how the loop below sees the
    // end.
    QPointer<HttpConnection> connection =
        new HttpConnection(loopback.server.nextPendingConnection(), loopback.rules, ConnectionDeadlines{},
                           loopback.sink, true, nullptr);
    // Unparenting keeps the socket from dying with the connection; deleteLater then frees it.
    QObject::connect(connection, &HttpConnection::upgraded, [](QTcpSocket *socket) {
        socket->setParent(nullptr);
        socket->deleteLater();
    });
    client.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    client.waitForBytesWritten(5000);
    client.disconnectFromHost();
    // The connection ends itself once the client is gone.
    const QDeadlineTimer deadline(5000);
    while (connection && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // With no event loop running, processEvents leaves deferred deletes queued, so they are
        // delivered by hand here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Does nothing if the connection has already gone; otherwise it keeps a leftover from reaching
    // the next input.
    delete connection.data();
    return 0;
}
