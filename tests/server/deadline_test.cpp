#include "server/support/dev_server_process.h"
#include "server/support/raw_http.h"
#include "server/support/server_test.h"

#include "http/connection_deadlines.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace tazu::test {
namespace {

using namespace tazu::server;

using namespace std::chrono_literals;

// Short enough for a test, long enough that a loaded machine keeps the
// pauses of a well-behaved peer below them.
constexpr int kHandshakeMs = 600;
constexpr int kHeadMs = 600;
constexpr int kBodyGapMs = 600;
constexpr int kIdleMs = 1200;
// A trickling peer pauses this long between bytes, well inside the gap.
constexpr int kTrickleMs = 100;
// Timers may fire a little early, and the server's start before ours.
constexpr double kTimerPrecision = 0.9;
// Closing may lag a deadline by event-loop turns, never by this much.
constexpr int kSlack = 8;

const QStringList kShortDeadlines = {
    QStringLiteral("--connection-deadlines"),
    QStringLiteral("%1,%2,%3,%4").arg(kHandshakeMs).arg(kHeadMs).arg(kBodyGapMs).arg(kIdleMs)};

QByteArray noise(qsizetype size) {
    QByteArray bytes(size, '\0');
    QRandomGenerator random(71); // fixed, so that a failure repeats
    random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// The first bytes of a TLS client hello, as a client that got the scheme
// wrong sends them.
QByteArray tlsHello() {
    return QByteArray::fromHex("16030100a5010000a10303") + noise(512);
}

class DeadlineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(_dir.isValid());
        ASSERT_TRUE(_server.start(_dir.filePath(QStringLiteral("data")), kShortDeadlines))
            << _server.errors().toStdString();
    }

    QTemporaryDir _dir;
    DevServerProcess _server;
};

TEST_F(DeadlineTest, StalledOrUnreadableRequestsAreAnsweredAndClosed) {
    struct Case {
        const char *name;
        QByteArray sent;     // written at once
        QByteArray trickled; // then one byte at a time, kTrickleMs apart
        QList<int> statuses; // the answers, in order, before the close
        int notBeforeMs;     // the close comes no earlier after the first byte
    };
    const QByteArray prelogin = "GET /api/auth/prelogin?username=alice_1 HTTP/1.1\r\nHost: x\r\n";
    const QByteArray login = "POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 24\r\n\r\n";
    const std::vector<Case> cases = {
        {"bare line feeds", "GET /api/auth/prelogin?username=alice_1 HTTP/1.1\nHost: x\n\n", {}, {400}, 0},
        {"random bytes", noise(64 * 1024), {}, {400}, 0},
        {"a TLS hello on the plain port", tlsHello(), {}, {400}, 0},
        {"NUL bytes", QByteArray(4096, '\0'), {}, {400}, 0},
        {"a NUL inside a field", prelogin + QByteArray("X-A: b\0c\r\n\r\n", 12), {}, {400}, 0},
        {"a CR without its LF", "GET / HTTP/1.1\rHost: x\r\n\r\n", {}, {400}, 0},
        {"no Host", "GET /api/auth/prelogin?username=alice_1 HTTP/1.1\r\n\r\n", {}, {400}, 0},
        {"two Host fields", prelogin + "Host: y\r\n\r\n", {}, {400}, 0},
        {"HTTP/1.0 without Host", "GET /api/auth/prelogin?username=alice_1 HTTP/1.0\r\n\r\n", {}, {200}, 0},
        {"a head that stops", prelogin, {}, {408}, kHeadMs},
        {"a head that trickles past its deadline", {}, prelogin + "X-Slow: " + QByteArray(60, 'a'), {408}, kHeadMs},
        {"a body that stops", login + "{}", {}, {408}, kBodyGapMs},
        {"a body slower than the gap in all, never pausing that long", login, "{}" + QByteArray(22, ' '), {400},
         kIdleMs},
        {"nothing at all", {}, {}, {}, kIdleMs},
        {"a kept-alive connection left idle", prelogin + "\r\n", {}, {200}, kIdleMs},
    };
    for (const auto &c : cases) {
        RawHttp raw;
        ASSERT_TRUE(raw.open(_server.port())) << c.name;
        QElapsedTimer sinceStart;
        sinceStart.start();
        raw.write(c.sent);
        bool closed = false;
        for (const char byte : c.trickled) {
            closed = raw.closedWithin(kTrickleMs);
            if (closed) {
                break;
            }
            raw.write(QByteArray(1, byte));
        }
        closed = closed || raw.closedWithin(std::max(c.notBeforeMs, kHeadMs) * kSlack);
        EXPECT_TRUE(closed) << c.name;
        EXPECT_GE(sinceStart.elapsed(), c.notBeforeMs * kTimerPrecision) << c.name << ": closed before its deadline";
        for (const int status : c.statuses) {
            const auto response = raw.response(0);
            ASSERT_TRUE(response.has_value()) << c.name;
            EXPECT_EQ(response->status, status) << c.name << ' ' << response->body.toStdString();
        }
        EXPECT_FALSE(raw.response(0).has_value()) << c.name << ": nothing more";
    }
    RawHttp after;
    ASSERT_TRUE(after.open(_server.port()));
    after.write(prelogin + "\r\n");
    const auto answer = after.response();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, 200);
}

class HeldConnectionsTest : public ServerTest {};

TEST_F(HeldConnectionsTest, ManyHeldConnectionsDroppedAtOnceLeaveTheServerAnswering) {
    constexpr int kHeld = 200;
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < kHeld; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->setProxy(QNetworkProxy::NoProxy);
        socket->connectToHost(QStringLiteral("127.0.0.1"), port());
        ASSERT_TRUE(socket->waitForConnected(5000)) << i;
        // Half of them start a request and never finish it.
        if (i % 2 == 0) {
            socket->write("POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{");
            socket->waitForBytesWritten(5000);
        }
        held.push_back(std::move(socket));
    }
    const QString prelogin = QStringLiteral("/api/auth/prelogin?username=alice_1");
    EXPECT_EQ(http().call(QStringLiteral("GET"), prelogin).status, 200) << "while they are held";
    for (auto &socket : held) {
        socket->abort();
    }
    held.clear();
    EXPECT_EQ(http().call(QStringLiteral("GET"), prelogin).status, 200) << "after they were dropped";
    EXPECT_TRUE(_server.errors().isEmpty()) << _server.errors().toStdString();
}

TEST(ConnectionDeadlinesTest, ProductionValues) {
    const ConnectionDeadlines deadlines;
    EXPECT_EQ(deadlines.handshake, 10s);
    EXPECT_EQ(deadlines.head, 10s);
    EXPECT_EQ(deadlines.bodyGap, 30s);
    EXPECT_EQ(deadlines.idle, 60s);
}

} // namespace
} // namespace tazu::test
