// Start, pre-key upkeep and upload, the operation chain and shutdown.

#include "e2e_world.h"

#include "e2e/device_state.h"
#include "protocol/api_error.h"
#include "util/error.h"

using namespace tazu;
using namespace tazu::test;

namespace {

// Takes an engine through its life: created, started, kept up, restarted, shut down. Calls on the
// engine join one chain in the order they are made, and runSync only waits for a result, so a test
// can queue two calls before it waits for either. What happened is read from three places: the
// server's request log, the storage's save count and the type or text of the error. Tests clear
// the log or note the save count just before the step they judge.
class E2eKeys : public E2eWorld {};

TEST_F(E2eKeys, RestartReusesTheStoredStateWithoutUploading) {
    // The local variable hides the fixture's method of the same name, so the call needs this->.
    auto device = this->device(account());
    const QByteArray before = jsonText(storedState(*device).signedPreKey().toJson());
    // The first start made requests of its own; without clearing them the check below would count
    // its upload.
    control().clearLog();
    device->restart();
    EXPECT_TRUE(keyUploads(control()).isEmpty());
    EXPECT_EQ(jsonText(storedState(*device).signedPreKey().toJson()), before);
}

// Whatever is called while a slow start runs waits for it, in call order.
TEST_F(E2eKeys, OperationsWaitForASlowStart) {
    TestDevice device(server(), account());
    // Creates the engine without starting it, so that the test can queue another call right behind
    // start().
    device.create();
    E2eEngine &engine = device.engine();
    ServerDelay slow;
    slow.method = QStringLiteral("GET");
    slow.path = QStringLiteral("/api/devices/keys");
    slow.ms = 100;
    // Only the first GET is slowed, which is the one start() sends; the upkeep's own GET runs at
    // normal speed.
    slow.count = 1;
    control().delay(slow);
    auto starting = engine.start();
    auto upkeep = engine.maintain();
    EXPECT_FALSE(engine.ready());
    // Waits for the later call first: when the upkeep is done, the start ahead of it must be done
    // too, so ready() has to be true before the start's own result is taken.
    runSync(std::move(upkeep));
    EXPECT_TRUE(engine.ready());
    runSync(std::move(starting));
    QStringList calls;
    for (const ServerLogEntry &entry : control().log()) {
        calls.append(entry.method + QLatin1Char(' ') + entry.path);
    }
    // The start lists and then uploads, and the upkeep only lists. Had the upkeep not waited, its
    // GET would stand before the PUT.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("GET /api/devices/keys"), QStringLiteral("PUT /api/devices/keys"),
                                  QStringLiteral("GET /api/devices/keys")}));
}

TEST_F(E2eKeys, FailedOperationDoesNotStopTheChain) {
    auto device = this->device(account());
    // One failure only: the first upkeep uses it up and the second meets a working server. Both
    // are queued before either is waited for.
    control().fail(failureOf(QStringLiteral("GET"), QStringLiteral("/api/devices/keys"), 500, 1));
    auto failing = device->engine().maintain();
    auto next = device->engine().maintain();
    EXPECT_THROW(runSync(std::move(failing)), ApiError);
    EXPECT_NO_THROW(runSync(std::move(next)));
}

TEST_F(E2eKeys, FailuresOfTheServerAndStoragePassToStart) {
    TestDevice device(server(), account());
    control().fail(failureOf(QStringLiteral("GET"), QStringLiteral("/api/devices/keys"), 503, 1));
    try {
        device.start();
        FAIL() << "start succeeded";
    } catch (const ApiError &e) {
        EXPECT_EQ(e.status(), 503);
    }
    // The 503 is spent, so this start gets past the server and fails at the save. The third start
    // has neither failure left, which shows that a failed start can be repeated on the same
    // device.
    device.storage().failSaves(1);
    EXPECT_THROW(device.start(), StateError);
    EXPECT_NO_THROW(device.start());
}

TEST_F(E2eKeys, NothingNeedingTheStateWorksBeforeStart) {
    TestDevice device(server(), account());
    device.create();
    E2eEngine &engine = device.engine();
    EXPECT_FALSE(engine.ready());
    // Checks the text as well as the type, since a shut down engine throws StateError too, with
    // another message.
    const auto notStarted = [](const std::function<void()> &call) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const StateError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Шифрование ещё не запущено"));
        }
    };
    notStarted([&] { (void)engine.deviceId(); });
    notStarted([&] { runSync(engine.maintain()); });
    notStarted([&] { runSync(engine.flushHistory()); });
    notStarted([&] { (void)runSync(engine.sealSignal(1, std::nullopt, "x", 2)); });
    notStarted([&] { (void)runSync(engine.send(1, QStringLiteral("c"), {}, "x")); });
    // These two queries answer false before the start instead of throwing.
    EXPECT_FALSE(engine.isVerified(2, QStringLiteral("AQ==")));
    EXPECT_FALSE(engine.identityChangedAt(2));
    EXPECT_FALSE(device.storage().stored());
}

// After shutdown nothing reaches the server or the storage any more.
TEST_F(E2eKeys, ShutDownEngineFailsQuietlyAndTouchesNothing) {
    auto device = this->device(account());
    E2eEngine &engine = device->engine();
    engine.shutdown();
    control().clearLog();
    const int saves = device->storage().saves();
    EXPECT_FALSE(engine.ready());
    try {
        runSync(engine.maintain());
        ADD_FAILURE() << "maintain succeeded";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("сброс"));
    }
    EXPECT_THROW((void)runSync(engine.send(1, QStringLiteral("c"), {}, "x")), StateError);
    // Unlike upkeep and sending, a flush after shutdown ends without an error.
    EXPECT_NO_THROW(runSync(engine.flushHistory()));
    EXPECT_TRUE(control().log().isEmpty());
    EXPECT_EQ(device->storage().saves(), saves);
}

// An operation queued behind a running one when the engine shuts down never runs.
TEST_F(E2eKeys, OperationsQueuedAtShutdownDoNotRun) {
    auto device = this->device(account());
    E2eEngine &engine = device->engine();
    device->gate().hold(QStringLiteral("GET"), QStringLiteral("/api/devices/keys"));
    auto running = engine.maintain();
    auto queued = engine.maintain();
    // The shutdown has to come while the first upkeep is waiting on its request and the second is
    // still behind it, so wait until the gate really holds the GET.
    ASSERT_TRUE(spinUntil([&] { return device->gate().held() == 1; }));
    engine.shutdown();
    control().clearLog();
    const int saves = device->storage().saves();
    // The request already under way still reaches the server; nothing after it.
    device->gate().releaseAll();
    EXPECT_THROW(runSync(std::move(running)), StateError);
    EXPECT_THROW(runSync(std::move(queued)), StateError);
    // The held GET had not reached the server when the log was cleared, so it is the one entry; a
    // second would come from the queued upkeep.
    ASSERT_EQ(control().log().size(), 1);
    EXPECT_EQ(control().log()[0].method, QStringLiteral("GET"));
    EXPECT_EQ(device->storage().saves(), saves);
}

} // namespace
