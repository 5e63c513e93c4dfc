#include "control/activity_log.h"
#include "control/frame_rules.h"
#include "realtime/hub.h"
#include "server/support/test_socket.h"
#include "unexpected_fault.h"
#include "util/error.h"

#include <QWebSocketServer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace tazu::test {
namespace {

using namespace tazu::server;

// Handles "malformed" as a malformed frame and "broken" as a fault.
class FailingFrames final : public FrameSink {
public:
    void onFrame(Connection &, const J &frame) override {
        const QString type = frame.str("t");
        if (type == QLatin1String("malformed")) {
            throw FormatError(QStringLiteral("не число"));
        }
        if (type == QLatin1String("broken")) {
            throw std::out_of_range("index 3");
        }
        ++handled;
    }
    int handled = 0;
};

// A frame handler's exception no handler meant reaches the observer; a
// malformed frame is dropped quietly, as the protocol has it.
TEST(UnexpectedFaultTest, AFrameHandlerThatFailsUnmeantIsReported) {
    QWebSocketServer sockets(QStringLiteral("faults"), QWebSocketServer::NonSecureMode);
    ASSERT_TRUE(sockets.listen(QHostAddress::LocalHost));
    ActivityLog frameLog(16);
    FrameRules frameRules;
    Hub hub(frameLog, frameRules);
    FailingFrames sink;
    hub.setFrameSink(&sink);
    QStringList faults;
    hub.setFaultObserver([&faults](const QString &fault) { faults.append(fault); });
    QObject::connect(&sockets, &QWebSocketServer::newConnection, &hub, [&] {
        hub.accept(std::unique_ptr<QWebSocket>(sockets.nextPendingConnection()));
    });
    TestSocket client;
    ASSERT_TRUE(client.open(sockets.serverPort()));
    // One socket's frames are handled in order: once the fault is heard of,
    // the frames before it were handled.
    client.sendJson(Json{{"t", "malformed"}});
    client.sendJson(Json{{"t", "fine"}});
    client.sendJson(Json{{"t", "broken"}});
    ASSERT_TRUE(waitUntil([&] { return !faults.isEmpty(); }, 5000));
    EXPECT_EQ(faults, QStringList{QStringLiteral("frame broken: index 3")});
    EXPECT_EQ(sink.handled, 1);
}

// A timed task's exception is reported and goes no further: the event loop,
// and the server with it, runs on.
TEST(UnexpectedFaultTest, ATimedStepThatFailsIsReportedAndContained) {
    QStringList faults;
    const FaultObserver record = [&faults](const QString &fault) { faults.append(fault); };
    int ran = 0;
    runGuarded(record, QStringLiteral("clear job"), [&ran] { ++ran; });
    EXPECT_NO_THROW(runGuarded(record, QStringLiteral("retention purge"),
                               [] { throw StateError(QStringLiteral("база данных занята")); }));
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(faults, QStringList{QStringLiteral("retention purge: база данных занята")});
}

} // namespace
} // namespace tazu::test
