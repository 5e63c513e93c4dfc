#include "app/net/http_client.h"
#include "support/child_case.h"
#include "util/detached.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace tazu::test {
namespace {

constexpr const char *kQuittingChild = "TAZU_QUIT_DURING_REQUEST";

// The program quits while a request waits for its answer: the request
// fails as its client goes, and what awaited it ends before the program
// does. A coroutine left suspended would keep its frame for good, which the
// leak check of the sanitized build reports at the child's exit.
TEST(RequestAtQuitTest, AWaiterOfARequestInFlightEndsBeforeTheProgram) {
    if (qEnvironmentVariableIsSet(kQuittingChild)) {
        // A server that reads the request and never answers.
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        QByteArray received;
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
            QTcpSocket *socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket] { received += socket->readAll(); });
        });
        auto client = std::make_unique<HttpClient>(std::nullopt, NetTimings{});
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/api/replicas").arg(server.serverPort()));
        HttpLimits limits;
        limits.connect = std::chrono::seconds(10);
        startDetached(client->send("POST", url, {}, "{}", limits), QStringLiteral("объявление копии"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return received.contains("\r\n\r\n{}"); }, 10000));
        // The program's objects go as it quits; the test program ends next.
        client.reset();
        return;
    }
    QProcessEnvironment added;
    added.insert(QString::fromLatin1(kQuittingChild), QStringLiteral("1"));
    const std::optional<ChildRun> child = runCaseInChild(added);
    ASSERT_TRUE(child);
    const QString output = QString::fromUtf8(child->output);
    EXPECT_EQ(child->exitCode, 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    // The awaiting task ended with the request's failure.
    EXPECT_TRUE(output.contains(QStringLiteral("объявление копии: Нет связи с сервером")))
        << output.toStdString();
}

} // namespace
} // namespace tazu::test
