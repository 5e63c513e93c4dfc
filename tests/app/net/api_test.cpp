/*
 * Runs Api against a local HTTPS server and checks both ends of each exchange: what reached the
 * server, and the value or exception the caller got. A test installs a handler, builds an Api that
 * trusts the fixture's CA, and drives the returned task to its end with runSync or failureOf. Only
 * after that does it read server.requests(), which lists requests in order of arrival. Failures of
 * the plain JSON calls are expected as ApiError with status, code and message, while stalled or
 * oversized transfers are expected as NetError. Time limits are shortened through NetTimings one
 * at a time, so that a time-out can be traced to the limit under test.
 */
#include "app/net/api.h"

#include "app/net/net_error.h"
#include "net_test_support.h"
#include "protocol/api_error.h"
#include "test_https_server.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace tazu {
namespace {

using namespace std::chrono_literals;
using test::failureOf;
using test::runSync;
using test::TestRequest;
using test::TestResponder;

class ApiTest : public ::testing::Test {
protected:
    // The client starts without a token, and every call gives a new one, so tokens and closed
    // state never leak between clients. In a one-line use such as runSync(makeApi()->get(...)) the
    // temporary Api lives until the full expression ends, which is after the request has finished.
    [[nodiscard]] std::unique_ptr<Api> makeApi(NetTimings timings = {}) const {
        return std::make_unique<Api>(server.baseUrl(), ca.certificatePem(), timings);
    }
    // The handler copies its three values because it runs later on the event loop, when the
    // arguments of this call are gone. It answers every request alike until another handler is
    // set.
    void answer(int status, const QByteArray &body, const QByteArray &type = "application/json") {
        server.setHandler([status, body, type](const TestRequest &, const TestResponder &reply) {
            reply.respond(status, body, type);
        });
    }

    // Must stay above server: members are initialized in declaration order, and the server's
    // certificate is issued by this CA.
    test::TestCa ca;
    test::TestHttpsServer server{ca.issueServer()};
};

// A status of 200 does not make a success on its own. When the body is not a JSON object in valid
// UTF-8, the call fails with status 0 and code "bad_response"; "[1,2]" is valid JSON and still
// fails, because it is a list.
TEST_F(ApiTest, ErrorMapping) {
    struct Case {
        const char *name;
        int status;
        QByteArray body;
        QByteArray type;
        bool token;
        int wantStatus;
        const char *wantCode;
        QString wantMessage;
        int wantUnauthorized;
    };
    // The fallback text tells two situations apart. A body that cannot be read as an error object
    // gives the text with the number, as with the HTML 502 or {"code":5}. An empty body or an
    // object that merely lacks a message, such as {} with 409, gives it without the number, while
    // the status field still holds 409.
    const Case cases[] = {
        {"html 502", 502, "<html>Bad gateway</html>", "text/html", true, 502, "server_error",
         QStringLiteral("Ошибка сервера (502)"), 0},
        {"html 200", 200, "<html>ok</html>", "text/html", true, 0, "bad_response",
         QStringLiteral("Сервер прислал непонятный ответ"), 0},
        {"list 200", 200, "[1,2]", "application/json", false, 0, "bad_response",
         QStringLiteral("Сервер прислал непонятный ответ"), 0},
        {"bad utf-8 200", 200, "{\"a\":\"\xff\"}", "application/json", false, 0, "bad_response",
         QStringLiteral("Сервер прислал непонятный ответ"), 0},
        {"json without code", 409, "{}", "application/json", false, 409, "server_error",
         QStringLiteral("Ошибка сервера"), 0},
        {"json with message only", 400, "{\"message\":\"Слишком длинно\"}", "application/json", false, 400,
         "server_error", QStringLiteral("Слишком длинно"), 0},
        {"json with code", 409, "{\"code\":\"devices\",\"message\":\"Устройства\",\"details\":{\"extra\":[3]}}",
         "application/json", true, 409, "devices", QStringLiteral("Устройства"), 0},
        {"json with a mistyped code", 400, "{\"code\":5}", "application/json", false, 400, "server_error",
         QStringLiteral("Ошибка сервера (400)"), 0},
        {"empty 500", 500, "", "", false, 500, "server_error", QStringLiteral("Ошибка сервера"), 0},
        {"401 with token", 401, "{\"code\":\"unauthorized\",\"message\":\"Войдите заново\"}", "application/json",
         true, 401, "unauthorized", QStringLiteral("Войдите заново"), 1},
        {"401 without token", 401, "{\"code\":\"unauthorized\",\"message\":\"Войдите заново\"}", "application/json",
         false, 401, "unauthorized", QStringLiteral("Войдите заново"), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.status, c.body, c.type);
        // A new client per case keeps the token of one row from reaching the next; the two 401
        // rows differ in nothing else.
        auto api = makeApi();
        if (c.token) {
            api->setToken(QStringLiteral("secret-token"));
        }
        // The spy counts only from its creation, so it has to exist before the request starts. The
        // signal is expected once for a 401 that answers a request with a token, and not at all
        // without one.
        QSignalSpy unauthorized(api.get(), &Api::unauthorized);
        const auto error = failureOf<ApiError>(api->get(QStringLiteral("/api/me")));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->status(), c.wantStatus);
        EXPECT_EQ(error->code(), QString::fromUtf8(c.wantCode));
        EXPECT_EQ(error->message(), c.wantMessage);
        EXPECT_EQ(unauthorized.count(), c.wantUnauthorized);
    }
}

// An empty 204 is a success that yields a reader over an empty map, so callers need no special
// case for replies without content.
TEST_F(ApiTest, SuccessGivesTheReader) {
    answer(204, "", "");
    EXPECT_TRUE(runSync(makeApi()->del(QStringLiteral("/api/chats/5"))).map().empty());
    answer(200, "{\"id\":7,\"name\":\"Ира\"}");
    const J reply = runSync(makeApi()->get(QStringLiteral("/api/users/7")));
    EXPECT_EQ(reply.integer("id"), 7);
    EXPECT_EQ(reply.str("name"), QStringLiteral("Ира"));
}

TEST_F(ApiTest, RequestsCarryMethodPathQueryBodyAndToken) {
    answer(200, "{}");
    // The base address has a path on purpose: requests are resolved from the root of the host, so
    // "/ignored/base/" must not show up in what the server sees.
    auto api = std::make_unique<Api>(QUrl(server.baseUrl().toString() + QStringLiteral("/ignored/base/")),
                                     ca.certificatePem());
    api->setToken(QStringLiteral("tok"));
    // The path lacks its leading slash here and still has to arrive as /api/chats. The query value
    // holds & and =, so without encoding the server would read before=a and a second item b=c.
    runSync(api->get(QStringLiteral("api/chats"), Api::Query{{QStringLiteral("before"), QStringLiteral("a&b=c")}}));
    Json body = Json::object();
    body["text"] = "привет";
    runSync(api->post(QStringLiteral("/api/chats/1/messages"), body));
    runSync(api->put(QStringLiteral("/api/put"), body));
    runSync(api->patch(QStringLiteral("/api/patch"), body));
    runSync(api->del(QStringLiteral("/api/del")));
    // Setting nullopt drops the token for later requests on the same client, which the sixth
    // request shows by having no authorization header.
    api->setToken(std::nullopt);
    runSync(api->post(QStringLiteral("/api/anon")));

    const QList<TestRequest> &seen = server.requests();
    ASSERT_EQ(seen.size(), 6);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].path, QStringLiteral("/api/chats"));
    EXPECT_EQ(seen[0].query.queryItemValue(QStringLiteral("before"), QUrl::FullyDecoded), QStringLiteral("a&b=c"));
    EXPECT_EQ(seen[1].method, "POST");
    EXPECT_EQ(seen[1].body, jsonText(body));
    EXPECT_EQ(seen[2].method, "PUT");
    EXPECT_EQ(seen[3].method, "PATCH");
    EXPECT_EQ(seen[4].method, "DELETE");
    EXPECT_EQ(seen[4].path, QStringLiteral("/api/del"));
    // Indexes 0 to 4 are the requests made with the token. GET and DELETE are among them, so the
    // JSON content type is expected even where no body was passed.
    for (qsizetype i = 0; i < 5; ++i) {
        EXPECT_EQ(seen[i].headers.value("authorization"), "Bearer tok") << i;
        EXPECT_EQ(seen[i].headers.value("content-type"), "application/json; charset=utf-8") << i;
    }
    EXPECT_FALSE(seen[5].headers.contains("authorization"));
    EXPECT_TRUE(seen[5].body.isEmpty());
}

// A segment from outside goes out encoded once and never leaves its place in the path.
TEST_F(ApiTest, ASegmentGoesOutEncodedOnceAndEmptyOrDotSegmentsAreRefused) {
    answer(200, "{}");
    auto api = makeApi();
    const QStringList segments{QStringLiteral("a/b?c"), QStringLiteral("x%2Fy"), QStringLiteral("../../memory"),
                               QStringLiteral("0123456789abcdef0123456789abcdef")};
    for (const QString &segment : segments) {
        runSync(api->getSegment(QStringLiteral("/api/admin/clear/"), segment));
    }
    const QList<TestRequest> &seen = server.requests();
    ASSERT_EQ(seen.size(), segments.size());
    // The check is on target, which keeps the encoding. A percent sign in the input becomes %25,
    // so x%2Fy goes out as x%252Fy and one decoding gives the input back. In ../../memory the dots
    // stay, but with the slashes as %2F the whole text remains a single segment.
    const QList<QByteArray> expected{"/api/admin/clear/a%2Fb%3Fc", "/api/admin/clear/x%252Fy",
                                     "/api/admin/clear/..%2F..%2Fmemory",
                                     "/api/admin/clear/0123456789abcdef0123456789abcdef"};
    for (qsizetype i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].target, expected[i]) << segments[i].toStdString();
    }
    // Encoding cannot help with these: an empty segment would address the prefix itself, and URL
    // handling resolves "." and ".." as steps in the path. They end in FormatError instead of a
    // request.
    for (const QString &bad : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
        EXPECT_TRUE(failureOf<FormatError>(api->getSegment(QStringLiteral("/api/admin/clear/"), bad)))
            << bad.toStdString();
    }
    EXPECT_EQ(server.requests().size(), segments.size()) << "a refused segment sends nothing";
}

// The scheme follows the base address, https to wss and http to ws. Host and port are kept, and
// the path is replaced, so /base becomes /ws.
TEST_F(ApiTest, SocketUri) {
    EXPECT_EQ(Api(QUrl(QStringLiteral("https://chat.example.org:8443/base")), std::nullopt).wsUri(),
              QUrl(QStringLiteral("wss://chat.example.org:8443/ws")));
    EXPECT_EQ(Api(QUrl(QStringLiteral("http://10.0.0.2:8080")), std::nullopt).wsUri(),
              QUrl(QStringLiteral("ws://10.0.0.2:8080/ws")));
}

TEST_F(ApiTest, RefusedConnectionIsANetworkError) {
    // Listening on port 0 lets the system pick a free port. The number has to be read before
    // close(), since a server that is not listening reports port 0; afterwards nothing accepts
    // connections there.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    Api api(QUrl(QStringLiteral("https://127.0.0.1:%1").arg(port)), ca.certificatePem());
    const auto error = failureOf<ApiError>(api.get(QStringLiteral("/api/me")));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->status(), 0);
    EXPECT_EQ(error->code(), QStringLiteral("network"));
    EXPECT_TRUE(error->message().startsWith(QStringLiteral("Нет связи с сервером ("))) << error->what();
}

// Trust is tried with the fixture's CA and with no added certificate at all. The stranger would
// answer 200, so a failure can only come from the certificate check, and its empty request list
// shows that the handshake ended before any HTTP was sent.
TEST_F(ApiTest, ServerNotSignedByTheAddedCaIsRefused) {
    test::TestCa otherCa(QStringLiteral("Someone Else"));
    test::TestHttpsServer stranger(otherCa.issueServer());
    stranger.setHandler([](const TestRequest &, const TestResponder &reply) { reply.respond(200, "{}"); });
    for (const std::optional<QByteArray> &trusted : {std::optional<QByteArray>(ca.certificatePem()),
                                                     std::optional<QByteArray>()}) {
        Api api(stranger.baseUrl(), trusted);
        const auto error = failureOf<ApiError>(api.get(QStringLiteral("/api/me")));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), QStringLiteral("network"));
        EXPECT_TRUE(error->message().startsWith(QStringLiteral("Нет связи с сервером ("))) << error->what();
    }
    EXPECT_TRUE(stranger.requests().isEmpty());
    // An unusable added certificate is ignored, and the system roots still do not know this CA.
    Api garbled(server.baseUrl(), QByteArray("not a certificate"));
    answer(200, "{}");
    EXPECT_TRUE(failureOf<ApiError>(garbled.get(QStringLiteral("/api/me"))));
}

TEST_F(ApiTest, NoAnswerInTimeIsServerNotAnswering) {
    // The request is accepted and never answered, so only the request limit can end it.
    server.setHandler([](const TestRequest &, const TestResponder &) {});
    NetTimings timings;
    timings.request = 300ms;
    auto api = makeApi(timings);
    QElapsedTimer clock;
    clock.start();
    const auto error = failureOf<ApiError>(api->get(QStringLiteral("/api/me")));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->status(), 0);
    EXPECT_EQ(error->code(), QStringLiteral("network"));
    EXPECT_EQ(error->message(), QStringLiteral("Сервер не отвечает"));
    // The lower bound shows that the call really waited, with 50 ms of slack for a timer that
    // fires a little early. The upper one is wide enough for a slow machine.
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_LT(clock.elapsed(), 5000);
}

// The head promises 100 bytes and 5 arrive. The request limit therefore has to cover reading the
// body too, and not end with the arrival of the headers.
TEST_F(ApiTest, StalledBodyIsServerNotAnswering) {
    server.setHandler([](const TestRequest &, const TestResponder &reply) {
        reply.head(200, 100, "application/json");
        reply.write("{\"a\":");
    });
    NetTimings timings;
    timings.request = 300ms;
    const auto error = failureOf<ApiError>(makeApi(timings)->get(QStringLiteral("/api/me")));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), QStringLiteral("Сервер не отвечает"));
}

// A server that takes the TCP connection but never completes the TLS handshake.
class SilentServer {
public:
    // The system chooses the port, which url() reads back. Nothing here ever answers a client's
    // TLS hello, so the connection opens and the handshake hangs.
    SilentServer() { EXPECT_TRUE(_server.listen(QHostAddress::LocalHost, 0)); }
    [[nodiscard]] QUrl url() const { return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(_server.serverPort())); }

private:
    QTcpServer _server;
};

// TCP connects at once here, so the limit has to include the TLS handshake. The expected text
// names the connection, unlike the one for a server that accepted the request and stayed silent.
TEST_F(ApiTest, ConnectTimeLimit) {
    SilentServer silent;
    NetTimings timings;
    timings.connect = 300ms;
    Api api(silent.url(), ca.certificatePem(), timings);
    QElapsedTimer clock;
    clock.start();
    const auto error = failureOf<ApiError>(api.get(QStringLiteral("/api/me")));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), QStringLiteral("network"));
    EXPECT_EQ(error->message(), QStringLiteral("Нет связи с сервером (истекло время подключения)"));
    EXPECT_LT(clock.elapsed(), 5000);
}

TEST_F(ApiTest, CloseEndsPendingRequestsAndRefusesNewOnes) {
    server.setHandler([](const TestRequest &, const TestResponder &) {});
    auto api = makeApi();
    auto pending = api->get(QStringLiteral("/api/slow"));
    // Runs the event loop so that the request is under way when close() comes.
    QTest::qWait(100);
    api->close();
    // The two failures differ by type: a request cut off by close() ends as a network ApiError,
    // while one made afterwards is a StateError, a misuse of the client.
    const auto error = failureOf<ApiError>(std::move(pending));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), QStringLiteral("network"));
    EXPECT_TRUE(failureOf<StateError>(api->get(QStringLiteral("/api/me"))));
}

// The array starts with undefined contents, so the loop has to write each byte; bounded(256) gives
// 0 to 255. A size of 0 gives an empty array. The bytes differ from run to run.
QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes) {
        byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
    }
    return bytes;
}

TEST_F(ApiTest, DownloadReportsProgressAndMarksMediaForTheCache) {
    // 716803 bytes, an odd size, so the content cannot divide evenly into power-of-two chunks and
    // a lost tail would show.
    const QByteArray content = randomBytes(700 * 1024 + 3);
    answer(200, content, "application/octet-stream");
    auto api = makeApi();
    api->setToken(QStringLiteral("tok"));
    QList<double> progress;
    const QByteArray got = runSync(api->download(QStringLiteral("/api/media/abc"), [&](double p) { progress.append(p); }));
    EXPECT_EQ(got, content);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_DOUBLE_EQ(progress.last(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // The progress callback is optional. This path lies outside /api/media/, and the checks below
    // expect cache=2 on the media request alone.
    runSync(api->download(QStringLiteral("/files/x")));

    const auto &seen = server.requests();
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].query.toString(), QStringLiteral("cache=2"));
    EXPECT_EQ(seen[0].headers.value("authorization"), "Bearer tok");
    EXPECT_FALSE(seen[0].headers.contains("content-type"));
    EXPECT_TRUE(seen[1].query.isEmpty());
}

// An error status on a download has its JSON body decoded as for other calls, instead of being
// handed back as file content.
TEST_F(ApiTest, DownloadErrorsAreApiErrors) {
    answer(404, "{\"code\":\"not_found\",\"message\":\"Файл не найден\"}");
    const auto error = failureOf<ApiError>(makeApi()->download(QStringLiteral("/api/media/gone")));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->status(), 404);
    EXPECT_EQ(error->code(), QStringLiteral("not_found"));
}

// 100 of 1000 promised bytes arrive and then nothing. The stall limit ends the download with a
// NetError that is marked as timed out, not with the ApiError that get() gives.
TEST_F(ApiTest, DownloadStallIsATimeOut) {
    server.setHandler([](const TestRequest &, const TestResponder &reply) {
        reply.head(200, 1000);
        reply.write(QByteArray(100, 'x'));
    });
    NetTimings timings;
    timings.transferStall = 300ms;
    const auto error = failureOf<NetError>(makeApi(timings)->download(QStringLiteral("/api/media/slow")));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->timedOut());
}

TEST_F(ApiTest, UploadStreamsWithProgressToOne) {
    server.setHandler([](const TestRequest &, const TestResponder &reply) { reply.respond(200, "{\"id\":\"m1\"}"); });
    auto api = makeApi();
    api->setToken(QStringLiteral("tok"));
    // The empty upload is the edge case: there are no bytes to measure progress by, yet the last
    // report must still be 1.0.
    for (const qsizetype size : {qsizetype(3 * 1024 * 1024 + 17), qsizetype(0)}) {
        SCOPED_TRACE(size);
        const QByteArray bytes = randomBytes(size);
        QList<double> progress;
        const J reply = runSync(api->upload(bytes, Api::Query{{QStringLiteral("chatId"), QStringLiteral("5")}},
                                            [&](double p) { progress.append(p); }));
        EXPECT_EQ(reply.str("id"), QStringLiteral("m1"));
        ASSERT_FALSE(progress.isEmpty());
        EXPECT_DOUBLE_EQ(progress.last(), 1.0);
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        // Three or more reports show that progress also comes between the start and the end. An
        // empty upload has nothing in between, so this is not asked of it.
        if (size > 0) {
            EXPECT_DOUBLE_EQ(progress.first(), 0.0);
            EXPECT_GT(progress.size(), 2);
        }
        // The request list grows over both rounds, so the current upload is the last entry.
        const TestRequest &seen = server.requests().last();
        EXPECT_EQ(seen.method, "POST");
        EXPECT_EQ(seen.path, QStringLiteral("/api/media"));
        EXPECT_EQ(seen.query.queryItemValue(QStringLiteral("chatId")), QStringLiteral("5"));
        EXPECT_EQ(seen.headers.value("content-type"), "application/octet-stream");
        EXPECT_EQ(seen.headers.value("authorization"), "Bearer tok");
        EXPECT_EQ(seen.body, bytes);
    }
}

// Two different waits are covered. First the server takes the upload and never replies, which the
// stall limit ends; then the TLS handshake never completes, which the opening limit ends.
TEST_F(ApiTest, UploadTimeLimits) {
    server.setHandler([](const TestRequest &, const TestResponder &) {});
    NetTimings timings;
    timings.transferStall = 300ms;
    auto error = failureOf<NetError>(makeApi(timings)->upload(QByteArray(1000, 'x'), {}));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->timedOut());

    SilentServer silent;
    // Puts transferStall back to its default, so that 300 ms belongs to uploadOpen alone.
    timings = NetTimings{};
    timings.uploadOpen = 300ms;
    Api api(silent.url(), ca.certificatePem(), timings);
    QElapsedTimer clock;
    clock.start();
    error = failureOf<NetError>(api.upload(QByteArray(1000, 'x'), {}));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->timedOut());
    EXPECT_LT(clock.elapsed(), 5000);
}

TEST_F(ApiTest, UploadAnswerIsDecoded) {
    answer(413, "{\"code\":\"too_large\",\"message\":\"Файл слишком большой\"}");
    const auto error = failureOf<ApiError>(makeApi()->upload(QByteArray(10, 'x'), {}));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->status(), 413);
    EXPECT_EQ(error->code(), QStringLiteral("too_large"));
}

} // namespace
} // namespace tazu

namespace tazu {
namespace {

TEST_F(ApiTest, AnAnswerLongerThanAnyTheServerGivesIsRefusedAtItsHeaders) {
    // Announces one byte more than allowed and sends only 5. An Api that waited for the rest would
    // run into the 5 s limit and report a time-out, so "bad_response" shows that the announced
    // length was enough to refuse.
    server.setHandler([](const TestRequest &, const TestResponder &reply) {
        reply.head(200, Api::maxAnswer + 1, "application/json");
        reply.write("{\"a\":");
    });
    NetTimings timings;
    timings.request = 5s;
    const auto error = failureOf<ApiError>(makeApi(timings)->get(QStringLiteral("/api/chats")));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), QStringLiteral("bad_response"));
    EXPECT_EQ(error->message(), QStringLiteral("Сервер прислал слишком большой ответ"));
}

TEST_F(ApiTest, DownloadStopsAtItsBound) {
    // 1048576 bytes. The limit is inclusive: 1048577 announced bytes are refused, and exactly
    // 1048576 are delivered at the end of this test.
    constexpr qint64 bound = 1 << 20;
    // Announced too large: refused at the headers, before the body.
    server.setHandler([](const TestRequest &, const TestResponder &reply) {
        reply.head(200, bound + 1);
        reply.write(QByteArray(1000, 'x'));
    });
    auto refused = failureOf<NetError>(makeApi()->download(QStringLiteral("/api/media/big"), {}, bound));
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->tooLarge());

    // No length, and a body that never ends: cut once it passes the bound.
    qint64 sent = 0;
    QTimer pump;
    // The head is written by hand because it must carry no Content-Length, which leaves the client
    // nothing to refuse in advance. Each tick adds 64 KiB, so 16 ticks reach the bound exactly and
    // the 17th passes it.
    server.setHandler([&](const TestRequest &, const TestResponder &reply) {
        reply.write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n");
        QObject::connect(&pump, &QTimer::timeout, [reply, &sent] {
            reply.write(QByteArray(64 * 1024, 'x'));
            sent += 64 * 1024;
        });
        pump.start(1);
    });
    auto cut = failureOf<NetError>(makeApi()->download(QStringLiteral("/api/media/endless"), {}, bound));
    // Without this the timer would go on writing to the cut connection while the last download
    // runs the event loop.
    pump.stop();
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->tooLarge());
    // sent counts what was handed to the server side, which can run ahead of what the client has
    // read, hence the wide margin of 64 MiB.
    EXPECT_LT(sent, 64 * bound) << "the reader stopped soon after the bound";

    // Within the bound, the whole body.
    answer(200, QByteArray(bound, 'y'), "application/octet-stream");
    EXPECT_EQ(runSync(makeApi()->download(QStringLiteral("/api/media/ok"), {}, bound)).size(), bound);
}

} // namespace
} // namespace tazu
