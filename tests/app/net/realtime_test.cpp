#include "app/net/realtime.h"

#include "app/net/net_error.h"
#include "app/net/platform_net.h"
#include "net_test_support.h"
#include "test_ws_server.h"
#include "util/error.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

namespace tazu {
namespace {

using namespace std::chrono_literals;
using test::failureOf;
using test::runSync;

const QString kHello = QStringLiteral("{\"t\":\"hello\",\"me\":{},\"now\":1}");

Json parsed(const QString &text) {
    return Json::parse(text.toStdString());
}

Json typingFrame() {
    Json frame = Json::object();
    frame["t"] = "typing";
    frame["chatId"] = 9;
    frame["kind"] = "text";
    return frame;
}

class RealtimeTest : public ::testing::Test {
protected:
    RealtimeTest() {
        timings.reconnect = {10ms, 20ms, 40ms, 80ms, 150ms, 300ms};
    }

    [[nodiscard]] std::unique_ptr<Realtime> makeSocket(bool notifications = false) const {
        return std::make_unique<Realtime>(QStringLiteral("tok"), ca.certificatePem(), ws.url(), notifications, timings);
    }
    // The server welcomes every valid auth frame.
    void welcomeOnAuth() {
        ws.setOnText([this](int connection, const QString &text) {
            if (parsed(text).value("t", "") == "auth") {
                ws.sendText(connection, kHello);
            }
        });
    }
    // Delays of the reconnects scheduled by every loss, as they come.
    static void recordDelays(Realtime &socket, QList<qint64> &delays) {
        QObject::connect(&socket, &Realtime::stateChanged, &socket, [&socket, &delays](RealtimeState state) {
            if (state == RealtimeState::offline && socket.retryDelay()) {
                delays.append(socket.retryDelay()->count());
            }
        });
    }

    NetTimings timings;
    test::TestCa ca;
    test::TestWsServer ws{ca.issueServer()};
};

TEST_F(RealtimeTest, FirstFrameIsAuth) {
    for (const bool notifications : {false, true}) {
        SCOPED_TRACE(notifications);
        const int before = ws.connections();
        auto socket = makeSocket(notifications);
        socket->start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return ws.connections() > before && !ws.peer(before).received.isEmpty(); }));
        Json expected = Json::object();
        expected["t"] = "auth";
        expected["token"] = "tok";
        if (notifications) {
            expected["notifications"] = true;
        }
        EXPECT_EQ(parsed(ws.peer(before).received.first()), expected);
    }
}

TEST_F(RealtimeTest, PingsArriveFromTheStartOfTheConnection) {
    timings.ping = 50ms;
    auto socket = makeSocket();
    socket->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ws.connections() == 1 && ws.peer(0).received.size() >= 4; }));
    const QStringList &received = ws.peer(0).received;
    EXPECT_EQ(parsed(received[0]).value("t", ""), "auth");
    for (qsizetype i = 1; i < received.size(); ++i) {
        EXPECT_EQ(parsed(received[i]), Json::parse("{\"t\":\"ping\"}")) << i;
    }
    EXPECT_EQ(socket->state(), RealtimeState::connecting);
}

TEST_F(RealtimeTest, HelloBringsItOnlineAndUndecodableFramesAreDropped) {
    ws.setOnText([this](int connection, const QString &) {
        ws.sendText(connection, QStringLiteral("not json"));
        ws.sendText(connection, QStringLiteral("[1,2]"));
        ws.sendText(connection, kHello);
        ws.sendText(connection, QStringLiteral("{\"t\":\"typing\",\"chatId\":1,\"userId\":2}"));
    });
    // Declared before the socket, which notifies them once more as it goes.
    QList<RealtimeState> states;
    QStringList types;
    auto socket = makeSocket();
    QObject::connect(socket.get(), &Realtime::stateChanged, socket.get(), [&](RealtimeState s) { states.append(s); });
    QObject::connect(socket.get(), &Realtime::frames, socket.get(), [&](const J &frame) {
        types.append(frame.str("t"));
        // The state is already online when the welcome is published.
        EXPECT_EQ(socket->state(), RealtimeState::online);
    });
    socket->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return types.size() == 2; }));
    EXPECT_EQ(types, (QStringList{QStringLiteral("hello"), QStringLiteral("typing")}));
    EXPECT_EQ(states, (QList<RealtimeState>{RealtimeState::connecting, RealtimeState::online}));
    EXPECT_EQ(ws.connections(), 1);
}

TEST_F(RealtimeTest, AMessageLongerThanAnyTheServerSendsEndsTheConnection) {
    const auto typingWith = [](qsizetype pad) {
        Json frame = typingFrame();
        frame["pad"] = std::string(static_cast<std::size_t>(pad), 'x');
        return QString::fromStdString(frame.dump());
    };
    const qsizetype fits = static_cast<qsizetype>(maxSocketMessage) - 200;
    ws.setOnText([&](int connection, const QString &text) {
        if (parsed(text).value("t", "") == "auth") {
            ws.sendText(connection, kHello);
            ws.sendText(connection, typingWith(fits));
            ws.sendText(connection, typingWith(static_cast<qsizetype>(maxSocketMessage)));
        }
    });
    QList<qsizetype> pads;
    QList<RealtimeState> states;
    auto socket = makeSocket();
    QObject::connect(socket.get(), &Realtime::stateChanged, socket.get(), [&](RealtimeState s) { states.append(s); });
    QObject::connect(socket.get(), &Realtime::frames, socket.get(), [&](const J &frame) {
        if (frame.str("t") == QStringLiteral("typing")) {
            pads.append(frame.str("pad").size());
        }
    });
    socket->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return states.contains(RealtimeState::offline); }, 20'000));
    socket->stop();
    ASSERT_FALSE(pads.isEmpty());
    for (const qsizetype pad : pads) {
        EXPECT_EQ(pad, fits) << "only the message within the bound arrives";
    }
}

TEST_F(RealtimeTest, BackOffSequence) {
    ws.setOnText([this](int connection, const QString &) { ws.close(connection); });
    QList<qint64> delays;
    auto socket = makeSocket();
    recordDelays(*socket, delays);
    socket->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return delays.size() >= 8; }, 10000));
    EXPECT_EQ(delays.mid(0, 8), (QList<qint64>{10, 20, 40, 80, 150, 300, 300, 300}));
}

TEST_F(RealtimeTest, HelloResetsTheBackOff) {
    ws.setOnText([this](int connection, const QString &) {
        if (connection == 3) {
            ws.sendText(connection, kHello);
        }
        ws.close(connection);
    });
    QList<qint64> delays;
    auto socket = makeSocket();
    recordDelays(*socket, delays);
    socket->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return delays.size() >= 5; }, 10000));
    EXPECT_EQ(delays.mid(0, 5), (QList<qint64>{10, 20, 40, 10, 20}));
}

TEST_F(RealtimeTest, KickReconnectsAtOnceOnlyWhenOffline) {
    timings.reconnect.fill(30s);
    welcomeOnAuth();
    auto socket = makeSocket();
    socket->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return socket->state() == RealtimeState::online; }));
    socket->kick();
    QTest::qWait(100);
    EXPECT_EQ(ws.connections(), 1);
    EXPECT_EQ(socket->state(), RealtimeState::online);

    ws.close(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return socket->retryDelay().has_value(); }));
    EXPECT_EQ(*socket->retryDelay(), 30s);
    socket->kick();
    EXPECT_FALSE(socket->retryDelay().has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return socket->state() == RealtimeState::online; }));
    EXPECT_EQ(ws.connections(), 2);
}

TEST_F(RealtimeTest, RejectedTokenCallsTheHookOnceAndNeverReconnects) {
    ws.setOnText([this](int connection, const QString &) {
        ws.close(connection, 4003);
    });
    int rejected = 0;
    auto socket = makeSocket();
    socket->setOnAuthRejected([&] { ++rejected; });
    socket->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rejected > 0; }));
    QTest::qWait(500);
    EXPECT_EQ(rejected, 1);
    EXPECT_EQ(ws.connections(), 1);
    EXPECT_EQ(socket->state(), RealtimeState::offline);
    EXPECT_FALSE(socket->retryDelay().has_value());
}

TEST_F(RealtimeTest, SendWhenOnlineOnAnOnlineSocketSendsAtOnce) {
    welcomeOnAuth();
    auto socket = makeSocket();
    socket->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return socket->state() == RealtimeState::online; }));
    runSync(socket->sendWhenOnline(typingFrame()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ws.peer(0).received.size() == 2; }));
    EXPECT_EQ(parsed(ws.peer(0).received[1]), typingFrame());
}

TEST_F(RealtimeTest, SendWhenOnlineWaitsForTheWelcome) {
    ws.setOnText([this](int connection, const QString &text) {
        if (parsed(text).value("t", "") == "auth") {
            QTimer::singleShot(200, &ws, [this, connection] { ws.sendText(connection, kHello); });
        }
    });
    auto socket = makeSocket();
    socket->start();
    runSync(socket->sendWhenOnline(typingFrame()));
    EXPECT_EQ(socket->state(), RealtimeState::online);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ws.peer(0).received.size() == 2; }));
    EXPECT_EQ(parsed(ws.peer(0).received[0]).value("t", ""), "auth");
    EXPECT_EQ(parsed(ws.peer(0).received[1]), typingFrame());
}

TEST_F(RealtimeTest, SendWhenOnlineTimesOut) {
    timings.sendWhenOnline = 300ms;
    auto socket = makeSocket();
    socket->start();
    const auto error = failureOf<NetError>(socket->sendWhenOnline(typingFrame()));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->timedOut());
}

// What was sent last before the socket is retired (a hang-up on logout)
// still reaches the server; the socket goes once its close is done.
TEST_F(RealtimeTest, AFrameSentJustBeforeRetiringStillArrives) {
    welcomeOnAuth();
    QPointer<Realtime> socket = makeSocket().release();
    socket->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return socket->state() == RealtimeState::online; }));
    // A long frame keeps the link busy, so the last one still waits in the
    // socket's buffer when it is retired in the same turn.
    Json bulky = typingFrame();
    bulky["kind"] = std::string(4 << 20, 'x');
    socket->send(bulky);
    QCoro::Task<void> sending = socket->sendWhenOnline(typingFrame());
    socket->retire();
    ASSERT_TRUE(QTest::qWaitFor([&] { return socket.isNull(); }, 20000));
    runSync(std::move(sending));
    // The server reads on this thread too, after the socket is gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ws.peer(0).received.size() == 3; }, 20000));
    EXPECT_EQ(parsed(ws.peer(0).received[2]), typingFrame());
}

TEST_F(RealtimeTest, SendWhenOnlineFailsOnStop) {
    auto socket = makeSocket();
    auto notStarted = failureOf<StateError>(socket->sendWhenOnline(typingFrame()));
    ASSERT_TRUE(notStarted);
    EXPECT_EQ(notStarted->message(), QStringLiteral("Соединение закрыто"));

    // Stopped while waiting, also when the socket is already offline and
    // its state no longer changes.
    ws.setOnText([this](int connection, const QString &) { ws.close(connection); });
    timings.reconnect.fill(30s);
    auto waiting = makeSocket();
    waiting->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return waiting->retryDelay().has_value(); }));
    QTimer::singleShot(100, waiting.get(), [&] { waiting->stop(); });
    QElapsedTimer clock;
    clock.start();
    const auto stopped = failureOf<StateError>(waiting->sendWhenOnline(typingFrame()));
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->message(), QStringLiteral("Соединение закрыто"));
    EXPECT_LT(clock.elapsed(), 5000);
}

TEST_F(RealtimeTest, ServerNotSignedByTheAddedCaIsRefused) {
    test::TestCa otherCa(QStringLiteral("Someone Else"));
    test::TestWsServer stranger(otherCa.issueServer());
    QList<qint64> delays;
    Realtime socket(QStringLiteral("tok"), ca.certificatePem(), stranger.url(), false, timings);
    recordDelays(socket, delays);
    socket.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return delays.size() >= 2; }));
    EXPECT_EQ(stranger.connections(), 0);
    EXPECT_NE(socket.state(), RealtimeState::online);
}

TEST_F(RealtimeTest, StopClosesAndNeverReconnects) {
    welcomeOnAuth();
    auto socket = makeSocket();
    socket->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return socket->state() == RealtimeState::online; }));
    QPointer<QWebSocket> serverSide = ws.peer(0).socket;
    socket->stop();
    EXPECT_EQ(socket->state(), RealtimeState::offline);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !serverSide || serverSide->state() == QAbstractSocket::UnconnectedState; }));
    socket->kick();
    QTest::qWait(200);
    EXPECT_EQ(ws.connections(), 1);
    EXPECT_EQ(socket->state(), RealtimeState::offline);
}

} // namespace
} // namespace tazu
