/*
 * Tests the control listener itself: who may use it, and how it injects failures, delays replies
 * and logs requests and frames. Control calls go through http().control to a listener separate
 * from the main one that http().call and the sockets use. The usual pattern is to set a rule or
 * remember a log position, make ordinary requests, and then read the log from that position. Log
 * entries are also used as a signal that the server has handled something whose answer is not
 * visible yet.
 */
#include "server/support/server_test.h"
#include "server/support/test_socket.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QThread>

namespace tazu::test {
namespace {

class ControlTest : public ServerTest {
protected:
    // Holds the next GET of `path` for `ms`: its handling, or only its reply.
    void holdNextGet(const char *path, int ms, bool replyOnly) {
        // With count 1 the rule ends after one matching request, so a second GET of the same path
        // is answered without delay.
        const Json hold{{"method", "GET"}, {"path", path}, {"ms", ms}, {"count", 1}, {"replyOnly", replyOnly}};
        // An ASSERT leaves just this helper, not the test, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(http().control(POST, QStringLiteral("/control/delay"), hold).status, 200);
    }
};

TEST_F(ControlTest, EveryRequestNeedsTheToken) {
    const auto health = http().control(GET, QStringLiteral("/control/health"));
    ASSERT_EQ(health.status, 200);
    // The port reported is that of the main listener, the same one the sockets connect to.
    EXPECT_EQ(health.body, (Json{{"ok", true}, {"port", port()}}));
    // The last argument leaves the token out. Reading and changing calls are both refused with
    // 403.
    EXPECT_EQ(http().control(GET, QStringLiteral("/control/health"), std::nullopt, false).status, 403);
    EXPECT_EQ(http().control(POST, QStringLiteral("/control/reset"), std::nullopt, false).status, 403);
    // The control routes do not exist on the main listener.
    EXPECT_EQ(http().call(GET, QStringLiteral("/control/health")).status, 404);
}

TEST_F(ControlTest, OnlyOnALoopbackAddress) {
    QTemporaryDir dir;
    QString errors;
    const int code = DevServerProcess::runToExit(
        {QStringLiteral("--data"), dir.path(), QStringLiteral("--test-control"), QStringLiteral("0.0.0.0:0")}, &errors);
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(errors.contains(QStringLiteral("обратной петли"))) << errors.toStdString();
    EXPECT_EQ(DevServerProcess::runToExit({QStringLiteral("--listen"), QStringLiteral("nonsense")}, nullptr), 1);
}

TEST_F(ControlTest, InjectedFailuresAnswerWithoutHandling) {
    const TestAccount alice = registerUser(QStringLiteral("alice_1"));
    // The path ends in a wildcard and so covers the "chats" blob. Count 2 fails the first two
    // PUTs, and the third reaches the real handler. Status, code, message and details are returned
    // as given here.
    const auto rule = http().control(POST, QStringLiteral("/control/fail"),
                                     Json{{"method", "PUT"},
                                          {"path", "/api/me/blobs/*"},
                                          {"count", 2},
                                          {"status", 409},
                                          {"code", "devices"},
                                          {"message", "Список устройств чата изменился"},
                                          {"details", {{"reset", {12}}}}});
    ASSERT_EQ(rule.status, 200);
    EXPECT_TRUE(rule.body["id"].is_number_integer());
    // Version 0 fits a blob that was never written. Had a failed PUT been stored after all, the
    // same body would no longer be the first write.
    const Json body{{"version", 0}, {"blob", ""}};
    for (int i = 0; i < 2; ++i) {
        const auto failed =
            http().call(QStringLiteral("PUT"), QStringLiteral("/api/me/blobs/chats"), body, alice.token);
        EXPECT_EQ(failed.status, 409);
        EXPECT_EQ(failed.body, (Json{{"code", "devices"},
                                     {"message", "Список устройств чата изменился"},
                                     {"details", {{"reset", {12}}}}}));
    }
    // Not handled: the first real write still starts from version 0.
    EXPECT_EQ(
        http().call(QStringLiteral("PUT"), QStringLiteral("/api/me/blobs/chats"), body, alice.token).body["version"],
        1);

    // No method is given, and the rule still catches a GET. One of its five uses is spent before
    // the reset, so the 200 afterwards shows that the remaining four were cleared.
    http().control(POST, QStringLiteral("/control/fail"),
                   Json{{"path", "/api/me"}, {"count", 5}, {"status", 500}, {"code", "x"}, {"message", "y"}});
    EXPECT_EQ(http().call(GET, QStringLiteral("/api/me"), std::nullopt, alice.token).status, 500);
    ASSERT_EQ(http().control(POST, QStringLiteral("/control/reset")).status, 200);
    EXPECT_EQ(http().call(GET, QStringLiteral("/api/me"), std::nullopt, alice.token).status, 200);
}

// A held request is handled once its hold ends; a held reply comes from
// the request handled at once. The log's "ms" tells the two apart.
TEST_F(ControlTest, DelaysHoldRequestsOrOnlyTheirReplies) {
    const TestAccount alice = registerUser(QStringLiteral("alice_1"));
    for (const bool replyOnly : {false, true}) {
        SCOPED_TRACE(replyOnly ? "reply only" : "request");
        ASSERT_NO_FATAL_FAILURE(holdNextGet("/api/devices/keys", 600, replyOnly));
        // Taken after the rule is set and before the request, so the entries read from here on
        // hold that one request.
        const qint64 since = http().control(GET, QStringLiteral("/control/log")).body["next"];
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(http().call(GET, QStringLiteral("/api/devices/keys"), std::nullopt, alice.token).status, 200);
        // The client waits at least 600 ms in both modes; the difference shows only in the log.
        EXPECT_GE(timer.elapsed(), 600);
        const Json entries = http().control(GET, QStringLiteral("/control/log?since=%1").arg(since)).body["entries"];
        ASSERT_EQ(entries.size(), 1u);
        // Compares two truths: a held request must log 600 ms or more, a held reply must log less.
        EXPECT_EQ(entries[0]["ms"].get<qint64>() >= 600, !replyOnly);
        timer.restart();
        EXPECT_EQ(http().call(GET, QStringLiteral("/api/devices/keys"), std::nullopt, alice.token).status, 200);
        // The rule was used up by the first GET, so this one must be faster than the hold.
        EXPECT_LT(timer.elapsed(), 600);
    }
}

// SIGTERM ends the server cleanly even with a reply still held: the stop
// fails the test on any other exit, a leak report included.
TEST_F(ControlTest, StoppingWithAHeldReplyEndsCleanly) {
    const QString prelogin = QStringLiteral("/api/auth/prelogin?username=alice_1");
    // A hold of 60 seconds outlasts the waits in this test, so a 200 seen at the end could only
    // have been sent by the stop.
    ASSERT_NO_FATAL_FAILURE(holdNextGet("/api/auth/prelogin", 60000, true));
    const qint64 since = http().control(GET, QStringLiteral("/control/log")).body["next"];
    // A raw socket, because http().call would block until the held reply arrives.
    QTcpSocket waiting;
    // Keeps a proxy configured on the machine out of this local connection.
    waiting.setProxy(QNetworkProxy::NoProxy);
    waiting.connectToHost(QStringLiteral("127.0.0.1"), port());
    ASSERT_TRUE(waiting.waitForConnected(5000));
    waiting.write(QStringLiteral("GET %1 HTTP/1.1\r\nHost: x\r\n\r\n").arg(prelogin).toUtf8());
    ASSERT_TRUE(waiting.waitForBytesWritten(5000));
    QElapsedTimer timer;
    timer.start();
    // Waits until the request is in the log, which happens while its reply is still held. Stopping
    // earlier might end the server before there is a held reply at all.
    while (http().control(GET, QStringLiteral("/control/log?since=%1").arg(since)).body["entries"].empty()) {
        ASSERT_LT(timer.elapsed(), 10000) << "the request was never handled";
        QThread::msleep(20);
    }
    stopServer();
    // Passes when nothing arrives or the connection is closed; only the start of a successful
    // reply fails it.
    EXPECT_FALSE(waiting.waitForReadyRead(1000) && waiting.readAll().startsWith("HTTP/1.1 200"))
        << "the held reply went out";
}

// A log position is plain digits or nothing: no blank, sign or NUL is let
// through as if it were a number.
TEST_F(ControlTest, LogPositionsAreReadExactly) {
    // The values are percent-encoded: %2B is a plus sign, %20 a blank, %00 a NUL. "-0" is refused
    // although it equals 0, and 9223372036854775808 is one more than a signed 64-bit number can
    // hold. An empty value is refused too, while leaving out "since" altogether is fine.
    const std::vector<std::pair<QString, int>> cases = {
        {QStringLiteral("0"), 200},    {QStringLiteral("17"), 200},   {QStringLiteral("%2B1"), 400},
        {QStringLiteral("-0"), 400},   {QStringLiteral("%201"), 400}, {QStringLiteral("1%20"), 400},
        {QStringLiteral("1%00"), 400}, {QStringLiteral(""), 400},     {QStringLiteral("9223372036854775808"), 400},
    };
    for (const QString &log : {QStringLiteral("/control/log"), QStringLiteral("/control/frames/log")}) {
        for (const auto &[since, status] : cases) {
            EXPECT_EQ(http().control(GET, log + QStringLiteral("?since=") + since).status, status)
                << log.toStdString() << " since=" << since.toStdString();
        }
    }
}

TEST_F(ControlTest, LogsKeepRequestsAndFramesWithoutSecrets) {
    const TestAccount alice = registerUser(QStringLiteral("alice_1"));
    ASSERT_EQ(http().control(DELETE, QStringLiteral("/control/log")).status, 200);
    const qint64 since = http().control(GET, QStringLiteral("/control/log")).body["next"];
    EXPECT_EQ(http().call(GET, QStringLiteral("/api/me"), std::nullopt, alice.token).status, 200);
    EXPECT_EQ(http().call(GET, QStringLiteral("/api/me")).status, 401);
    TestSocket socket;
    ASSERT_TRUE(socket.open(port()));
    ASSERT_TRUE(socket.auth(alice.token).has_value());
    socket.sendJson({{"t", "ping"}});
    // Frames are logged as the server handles them, so the test polls until auth, hello and ping
    // are there.
    ASSERT_TRUE(waitUntil(
        [&] { return http().control(GET, QStringLiteral("/control/frames/log")).body["entries"].size() >= 3; }, 3000));

    const auto log = http().control(GET, QStringLiteral("/control/log?since=%1").arg(since));
    // Exactly the two /api/me requests: the control calls made in between are not logged.
    ASSERT_EQ(log.body["entries"].size(), 2u);
    const Json &signedIn = log.body["entries"][0];
    EXPECT_EQ(signedIn["method"], "GET");
    EXPECT_EQ(signedIn["path"], "/api/me");
    EXPECT_EQ(signedIn["status"], 200);
    EXPECT_EQ(signedIn["userId"], alice.userId);
    EXPECT_EQ(signedIn["deviceId"], alice.deviceId);
    EXPECT_TRUE(signedIn["seq"].is_number_integer());
    EXPECT_TRUE(signedIn["ms"].is_number_integer());
    // The second request had no token, so its entry names no user.
    EXPECT_FALSE(log.body["entries"][1].contains("userId"));
    // "next" is the last seq plus one and "since" is inclusive: after a last entry with seq 8,
    // asking from 9 returns nothing until a new request comes.
    EXPECT_EQ(log.body["next"], log.body["entries"][1]["seq"].get<qint64>() + 1);
    EXPECT_EQ(http()
                  .control(GET, QStringLiteral("/control/log?since=%1").arg(log.body["next"].get<qint64>()))
                  .body["entries"]
                  .size(),
              0u);

    const auto frames = http().control(GET, QStringLiteral("/control/frames/log")).body["entries"];
    std::vector<std::string> seen;
    for (const auto &entry : frames) {
        seen.push_back(entry["dir"].get<std::string>() + ":" + entry["t"].get<std::string>());
    }
    // The whole list is compared, so order and direction count and an extra entry would fail.
    EXPECT_EQ(seen, (std::vector<std::string>{"in:auth", "out:hello", "in:ping"}));
    EXPECT_EQ(frames[1]["userId"], alice.userId);
    EXPECT_EQ(frames[2]["deviceId"], alice.deviceId);

    // Searches the raw text of both logs, so the token would be found in whichever field it
    // appeared. It was sent both with a request and in the auth frame.
    const std::string everything = http().control(GET, QStringLiteral("/control/log")).raw.toStdString()
                                   + http().control(GET, QStringLiteral("/control/frames/log")).raw.toStdString();
    EXPECT_EQ(everything.find(alice.token.toStdString()), std::string::npos);
}

TEST_F(ControlTest, TheFramesLogShowsASignalsHintButNeverItsPayload) {
    const TestAccount alice = registerUser(QStringLiteral("alice_1"));
    TestSocket socket;
    ASSERT_TRUE(socket.open(port()));
    ASSERT_TRUE(socket.auth(alice.token).has_value());
    // No chat is created in this test; the signals are logged all the same. The three frames sent
    // here follow auth and hello, so they are entries 2, 3 and 4.
    socket.sendJson({{"t", "signal"}, {"chatId", 1}, {"to", 2}, {"payloads", {{"7", "c2VhbGVk"}}}, {"hint", "end"}});
    socket.sendJson({{"t", "signal"}, {"chatId", 1}, {"to", 2}, {"payloads", {{"7", "c2VhbGVk"}}}, {"hint", 5}});
    socket.sendJson({{"t", "ping"}, {"hint", "call"}});
    // Declared outside the lambda so that the checks below use the result of the last poll.
    Json frames;
    ASSERT_TRUE(waitUntil(
        [&] {
            frames = http().control(GET, QStringLiteral("/control/frames/log")).body["entries"];
            return frames.size() >= 5;
        },
        3000));
    EXPECT_EQ(frames[2]["hint"], "end");
    EXPECT_FALSE(frames[3].contains("hint")) << "only a text hint is shown";
    EXPECT_FALSE(frames[4].contains("hint")) << "only signals carry one";
    // The payload text is searched for in the whole dump, not just in a field where it might be
    // expected.
    EXPECT_EQ(frames.dump().find("c2VhbGVk"), std::string::npos);
}

TEST_F(ControlTest, OwnerAndCodesLookups) {
    registerUser(QStringLiteral("alice_1"));
    EXPECT_EQ(http().control(POST, QStringLiteral("/control/owner"), Json{{"username", "alice_1"}}).status, 200);
    EXPECT_EQ(http().control(POST, QStringLiteral("/control/owner"), Json{{"username", "ghost_1"}}).status, 404);
    // A known user without a code gives 404, a request that names no user gives 400.
    EXPECT_EQ(http().control(GET, QStringLiteral("/control/codes/last?username=alice_1")).status, 404);
    EXPECT_EQ(http().control(GET, QStringLiteral("/control/codes/last")).status, 400);
    EXPECT_EQ(http().control(POST, QStringLiteral("/control/sessions/revoke"), Json::object()).status, 400);
}

} // namespace
} // namespace tazu::test
