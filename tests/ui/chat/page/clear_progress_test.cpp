// The clean-up progress against the in-test responder, for answers the
// stand-in never gives: a job id with "/" and "?" in it, and counters that
// are not numbers.

#include "app/net/api.h"
#include "app/net/test_https_server.h"
#include "app/ui/chat/owner/clear_progress.h"
#include "app/ui/kit/button.h"
#include "server/support/test_socket.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <functional>

namespace tazu::test {
namespace {

using namespace std::chrono_literals;

bool settle(const std::function<bool()> &done) {
    return waitUntil(done, 10000);
}

class ClearProgressReplies : public ::testing::Test {
protected:
    // The handler holds its own copy of the body and replies with it and status 200, so a test
    // sets the answer before it opens the dialog whose poll will fetch it.
    void answer(const QByteArray &body) {
        server.setHandler([body](const TestRequest &, const TestResponder &reply) { reply.respond(200, body); });
    }

    ClearProgress &open(const QString &job) {
        host.resize(600, 500);
        // An hour between polls keeps a second request from going out during a test, so the
        // request count stays at one and a pending timer can be observed.
        progress = new ClearProgress(&host, ClearJob(api, job), {1h});
        progress->present();
        return *progress;
    }

    // The order of these members matters: the server needs a certificate from the CA, and the
    // client needs the server's address. Destruction runs backwards, so the host widget goes
    // before the client and the server.
    TestCa ca;
    TestHttpsServer server{ca.issueServer()};
    Api api{server.baseUrl(), ca.certificatePem()};
    QWidget host;
    ClearProgress *progress = nullptr;
};

TEST_F(ClearProgressReplies, AJobIdGoesOutAsOneEncodedSegment) {
    answer(R"({"done": true, "removed": 2, "total": 2, "bytes": 2048, "failed": 0})");
    ClearProgress &shown = open(QStringLiteral("a/b?c"));
    ASSERT_TRUE(settle([&] { return shown.status().has_value(); }));
    ASSERT_EQ(server.requests().size(), 1);
    // The slash becomes %2F and the question mark %3F; sent raw, the first would add a path
    // segment and the second would start a query.
    EXPECT_EQ(server.requests().first().target, "/api/admin/clear/a%2Fb%3Fc");
    EXPECT_EQ(shown.titleText(), QStringLiteral("Очистка завершена"));
    // A finished job schedules no further poll.
    EXPECT_FALSE(shown.pollPending());
}

TEST_F(ClearProgressReplies, CountersThatAreNotNumbersAreAFailureAndDoneIsReadLeniently) {
    struct Case {
        const char *body;
        bool failed;
        bool done;
    };
    // A counter fails as a string, as a number too large for 64 bits, or when it is absent. "done"
    // is lenient: the string "yes" and a missing key both read as not finished. For the failing
    // rows the last column is not checked.
    const Case cases[] = {
        {R"({"done": true, "removed": "2", "total": 2, "bytes": 1, "failed": 0})", true, false},
        {R"({"done": true, "removed": 2, "total": 99999999999999999999, "bytes": 1, "failed": 0})", true, false},
        {R"({"done": true, "removed": 2, "total": 2, "bytes": 1})", true, false},
        {R"({"done": "yes", "removed": 1, "total": 2, "bytes": 1, "failed": 0})", false, false},
        {R"({"removed": 1, "total": 2, "bytes": 1, "failed": 0})", false, false},
    };
    for (const Case &c : cases) {
        answer(c.body);
        ClearProgress &shown = open(QStringLiteral("0123456789abcdef0123456789abcdef"));
        ASSERT_TRUE(settle([&] { return !shown.polling(); })) << c.body;
        EXPECT_EQ(shown.error().has_value(), c.failed) << c.body;
        EXPECT_EQ(shown.checkButton().isVisibleTo(&shown), c.failed) << c.body;
        if (!c.failed) {
            EXPECT_EQ(shown.status()->done, c.done) << c.body;
            EXPECT_TRUE(shown.pollPending()) << "not finished: the next poll waits for its timer";
        }
        // Dismissing here also keeps one case's timer from running on into the next.
        shown.dismiss();
        EXPECT_FALSE(shown.pollPending()) << "closing cancels the timer";
    }
}

} // namespace
} // namespace tazu::test
