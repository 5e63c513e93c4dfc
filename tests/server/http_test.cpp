/*
 * Checks how the server handles HTTP itself, beneath the routes: refusal of requests it cannot
 * read, several requests on one connection, and the pause before an upload. RawHttp writes exact
 * bytes, which a regular client would not let a test do, and response() is called once for each
 * answer expected, in the order they arrive.
 */
#include "server/support/raw_http.h"
#include "server/support/server_test.h"

#include "crypto/bytes.h"

namespace tazu::test {
namespace {

class HttpTest : public ServerTest {};

TEST_F(HttpTest, MalformedOrUnreadableRequestsAreRefusedAndTheConnectionEnds) {
    struct Case {
        const char *name;
        QByteArray request;
        int status;
    };
    // The chunked request gets 411, which asks for a length, although it also lacks a Host. The
    // endless head has no closing blank line, so its 431 must come while the server is still
    // reading, after at most 70 KiB of the field.
    const std::vector<Case> cases = {
        {"a broken request line", "GET /api/me\r\nHost: x\r\n\r\n", 400},
        {"a target that is no path", "GET api/me HTTP/1.1\r\n\r\n", 400},
        {"another protocol", "GET /api/me HTTP/2.0\r\n\r\n", 400},
        {"a field without a colon", "GET /api/me HTTP/1.1\r\nHost x\r\n\r\n", 400},
        {"two different lengths", "POST /api/chats/direct HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n",
         400},
        {"a chunked body", "POST /api/chats/direct HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 411},
        {"an endless head", "GET /api/me HTTP/1.1\r\nX-Long: " + QByteArray(70 * 1024, 'a'), 431},
    };
    for (const auto &c : cases) {
        // A new connection for each case, because the server announces the close of the old one
        // with its answer.
        RawHttp raw;
        ASSERT_TRUE(raw.open(port())) << c.name;
        raw.write(c.request);
        const auto response = raw.response();
        ASSERT_TRUE(response.has_value()) << c.name;
        EXPECT_EQ(response->status, c.status) << c.name;
        EXPECT_EQ(response->headers.value("connection"), "close") << c.name;
        EXPECT_TRUE(Json::parse(response->body.toStdString()).contains("code")) << c.name;
    }
    EXPECT_EQ(http().call(QStringLiteral("GET"), QStringLiteral("/api/auth/prelogin?username=x_1234")).status, 200);
}

TEST_F(HttpTest, RequestsInARowAreAnsweredInOrder) {
    RawHttp raw;
    ASSERT_TRUE(raw.open(port()));
    // All three go out in one write, before any answer is read. The 404 in the middle marks the
    // order, and it must not end the connection, or the third request would stay unanswered.
    raw.write("GET /api/auth/prelogin?username=first_1 HTTP/1.1\r\nHost: x\r\n\r\n"
              "GET /api/nothing HTTP/1.1\r\nHost: x\r\n\r\n"
              "GET /api/auth/prelogin?username=third_1 HTTP/1.0\r\nHost: x\r\n\r\n");
    const auto first = raw.response();
    const auto second = raw.response();
    const auto third = raw.response();
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(second->status, 404);
    EXPECT_EQ(third->status, 200);
    EXPECT_NE(first->body, third->body) << "each name has its own salt";
    EXPECT_FALSE(first->headers.contains("connection"));
    EXPECT_EQ(third->headers.value("connection"), "close") << "HTTP/1.0 without keep-alive";
}

TEST_F(HttpTest, AnUploadWaitingForAGoAheadGetsOne) {
    const TestAccount alice = registerUser(QStringLiteral("alice_1"));
    RawHttp raw;
    ASSERT_TRUE(raw.open(port()));
    const QByteArray file = randomBytes(5000);
    QByteArray head = RawHttp::head("POST", "/api/media?public=1", file.size(), alice.token);
    // The head ends with an empty line. Stepping back over its two bytes puts the new field after
    // the last one and before that line.
    head.insert(head.size() - 2, "Expect: 100-continue\r\n");
    raw.write(head);
    const auto goAhead = raw.response();
    ASSERT_TRUE(goAhead.has_value());
    EXPECT_EQ(goAhead->status, 100);
    // The body is held back until the 100 has come; the next response is the final answer to the
    // same request.
    raw.write(file);
    const auto stored = raw.response();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->status, 200) << stored->body.toStdString();
}

} // namespace
} // namespace tazu::test
