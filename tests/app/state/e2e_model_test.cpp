// The end-to-end model: single start, waiters, clearing, and the sealed
// device state, with clients against the stand-in server.

#include "app/state/e2e_model.h"

#include "app/support/client_world.h"

#include "app/data/session_store.h"
#include "app/net/api.h"
#include "app/net/api_transport.h"
#include "app/prefs.h"
#include "app/state/prefs_storage.h"
#include "app/state/vault_model.h"
#include "crypto/bytes.h"
#include "e2e/e2e_engine.h"
#include "protocol/api_error.h"
#include "support/run_sync.h"

#include <QSettings>

namespace tazu::test {
namespace {

// Outcome of one waitReady call. `done` is set whether the wait succeeded or threw, and `error`
// stays empty on success, so a test can tell a released waiter from a refused one.
struct Waiter {
    bool done = false;
    std::optional<QString> error;
};

// Callers drop the returned task. A QCoro task runs at once up to its first suspension, so the
// waiter is already queued when the call returns. Both parameters are references kept across that
// suspension, so the model and the Waiter must outlive the wait.
QCoro::Task<void> waitReady(E2eModel &model, Waiter &waiter) {
    try {
        co_await model.untilReady();
    } catch (const TazuError &e) {
        waiter.error = e.message();
    }
    waiter.done = true;
}

class E2eStart : public ClientWorld {
protected:
    // A client of a registered account made again, its engine start held
    // by the server for `holdMs`.
    TazuClient &restartHeld(ClientSlot &s, int holdMs) {
        // The delay has to be armed between closing the old client and opening the new one. Set
        // later, it could miss the key request that the new client's start sends; set earlier, the
        // old client could use up its single count.
        close(s);
        control(QStringLiteral("/control/delay"),
                Json{{"method", "GET"}, {"path", "/api/devices/keys"}, {"ms", holdMs}, {"count", 1}});
        TazuClient &client = open(s, true);
        // Login completes while the key request is still held, so the caller gets a signed-in
        // client whose engine is not ready yet.
        EXPECT_TRUE(spinUntil([&] { return client.status() == AuthStatus::loggedIn; }));
        return client;
    }
};

TEST_F(E2eStart, WaitersShareTheStartAndAreReleasedTogether) {
    ClientSlot &a = slot();
    registered(a, QStringLiteral("alice"));
    TazuClient &client = restartHeld(a, 800);
    Waiter first;
    Waiter second;
    waitReady(client.e2e(), first);
    waitReady(client.e2e(), second);
    // No event loop has run since the calls, and the 800 ms hold keeps the engine from being
    // ready, so both waiters are still suspended.
    EXPECT_FALSE(first.done);
    ASSERT_TRUE(spinUntil([&] { return first.done && second.done; }));
    EXPECT_FALSE(first.error);
    EXPECT_FALSE(second.error);
    EXPECT_TRUE(client.e2e().ready());
}

TEST_F(E2eStart, ClearFailsEveryWaiterWithReset) {
    ClientSlot &a = slot();
    registered(a, QStringLiteral("alice"));
    // Sequence number of the newest log entry before the restart. Counting from here leaves out
    // the key requests of the registration but includes the held one.
    const qint64 since = log().back().value("seq", qint64(0));
    TazuClient &client = restartHeld(a, 3000);
    Waiter first;
    Waiter second;
    waitReady(client.e2e(), first);
    waitReady(client.e2e(), second);
    // Long enough for the held key request to be on its way on a loaded machine.
    spinFor(500);
    client.e2e().clear();
    ASSERT_TRUE(spinUntil([&] { return first.done && second.done; }));
    EXPECT_EQ(first.error, QStringLiteral("сброс"));
    EXPECT_EQ(second.error, QStringLiteral("сброс"));
    // The start that was running belongs to nobody now: its engine is not
    // installed. A socket greeting after the clear may begin a start of its
    // own, which then shows as a second key status request.
    spinFor(3000);
    if (client.e2e().engine()) {
        EXPECT_TRUE(spinUntil(
            [&] { return count(log(since), QStringLiteral("GET"), QStringLiteral("/api/devices/keys")) >= 2; }));
    }
}

TEST_F(E2eStart, FailedStartRefusesWaitersUntilANewStartBegins) {
    ClientSlot &a = slot();
    registered(a, QStringLiteral("alice"));
    close(a);
    // Armed while no client is open, so the reopened client's first key request takes the failure.
    // With a count of 1, the explicit start further down gets through.
    control(QStringLiteral("/control/fail"), Json{{"method", "GET"},
                                                   {"path", "/api/devices/keys"},
                                                   {"count", 1},
                                                   {"status", 500},
                                                   {"code", "server_error"},
                                                   {"message", "Сбой ключей"}});
    TazuClient &client = open(a, true);
    ASSERT_TRUE(spinUntil([&] { return client.lastError().has_value(); }));
    EXPECT_EQ(client.lastError(), QStringLiteral("Сбой ключей"));
    EXPECT_EQ(client.status(), AuthStatus::loggedIn) << "a failed load keeps the session";

    Waiter refused;
    // Nothing spins between this call and the checks, so the refusal has to come before
    // untilReady() ever suspends.
    waitReady(client.e2e(), refused);
    EXPECT_TRUE(refused.done) << "at once";
    EXPECT_EQ(refused.error, QStringLiteral("шифрование не запустилось"));

    Waiter later;
    bool started = false;
    // The lambda captures nothing and takes references as parameters. It is a temporary that is
    // gone after this statement, so captures would dangle once the coroutine resumes.
    [](E2eModel &model, bool &finished) -> QCoro::Task<void> {
        co_await model.start();
        finished = true;
    }(client.e2e(), started);
    // Must follow the start() call above: without a running start this waiter would be refused at
    // once, like the previous one.
    waitReady(client.e2e(), later);
    EXPECT_FALSE(later.done) << "waits again once a new start runs";
    ASSERT_TRUE(spinUntil([&] { return later.done && started; }));
    EXPECT_FALSE(later.error);
    EXPECT_TRUE(client.e2e().ready());
}

TEST_F(E2eStart, OverlappingStartsMakeOneEngineAndALaterOneAnother) {
    ClientSlot &a = slot();
    TazuClient &client = registered(a, QStringLiteral("alice"));
    // Holding the shared pointer keeps the first engine alive after its replacement. Its state can
    // still be asked for, and its address cannot be reused, which would make the inequality below
    // meaningless.
    const std::shared_ptr<E2eEngine> before = client.e2e().engine();
    int finished = 0;
    const auto start = [](E2eModel &model, int &count) -> QCoro::Task<void> {
        co_await model.start();
        ++count;
    };
    start(client.e2e(), finished);
    start(client.e2e(), finished);
    ASSERT_TRUE(spinUntil([&] { return finished == 2; }));
    const std::shared_ptr<E2eEngine> joined = client.e2e().engine();
    EXPECT_NE(joined, before);
    EXPECT_FALSE(before->ready()) << "the replaced engine is shut down";
    // No start is running any more, so this call has nothing to join and builds a fresh engine.
    runSync(client.e2e().start());
    EXPECT_NE(client.e2e().engine(), joined);
    EXPECT_EQ(client.e2e().engine()->deviceId(), before->deviceId()) << "over the same stored state";
}

TEST_F(E2eStart, StateUnderAnotherVaultKeyIsReplacedWithOneLine) {
    ClientSlot &a = slot();
    const qint64 userId = registered(a, QStringLiteral("alice")).me()->user.id;
    // The client is closed before its settings are changed underneath it. The temporary QSettings
    // writes its file when it is destroyed at the end of the statement, so the reopened client
    // reads the random bytes.
    close(a);
    // Sealed under a key this account does not have (as after a vault reset).
    QSettings(a.settingsPath, QSettings::IniFormat)
        .setValue(QStringLiteral("e2e.%1").arg(userId), QString::fromLatin1(randomBytes(60).toBase64()));
    testing::internal::CaptureStderr();
    TazuClient &client = open(a, true);
    // The result is kept instead of asserted here because a failing ASSERT returns from the test
    // at once and would leave stderr captured. Capturing starts before open() because the line is
    // printed while the engine starts.
    const bool ready = spinUntil([&] { return client.e2e().ready(); });
    const std::string printed = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ready);
    EXPECT_NE(printed.find("состояние шифрования устройства не открылось: "), std::string::npos) << printed;
}

// Without an identity the call returns quietly before it needs an engine. With one it needs the
// engine, which does not exist because nobody has signed in, and ends with status 503.
// isVerified() answers false in the same situation instead of throwing.
TEST_F(E2eStart, SetVerifiedWithoutIdentityDoesNothingEvenWithoutEngine) {
    ClientSlot &a = slot();
    TazuClient &client = open(a);
    UserPublic nobody;
    nobody.id = 5;
    runSync(client.e2e().setVerified(nobody, true));
    nobody.identity = QStringLiteral("AQ==");
    try {
        runSync(client.e2e().setVerified(nobody, true));
        ADD_FAILURE();
    } catch (const ApiError &error) {
        EXPECT_EQ(error.status(), 503);
        EXPECT_EQ(error.message(), QStringLiteral("Шифрование ещё запускается — подождите секунду"));
    }
    EXPECT_FALSE(client.e2e().isVerified(nobody));
}

// Checks a default-constructed ClientTimings, which is what a client gets when nothing is
// overridden. Durations compare by length, so the unit a field is stored in does not matter.
TEST(ClientTimings, ProductionValues) {
    const ClientTimings timings;
    EXPECT_EQ(timings.e2eUpkeep, std::chrono::hours(6));
    EXPECT_EQ(timings.accountChangeFlush, std::chrono::seconds(8));
    EXPECT_EQ(timings.pictureMessage, std::chrono::seconds(6));
    EXPECT_EQ(timings.registrationIterations, 600000);
}

TEST_F(E2eStart, UpkeepTicksMaintainTheKeys) {
    ClientSlot &a = slot();
    ClientTimings timings = fastTimings();
    timings.e2eUpkeep = std::chrono::milliseconds(300);
    TazuClient &client = registered(a, QStringLiteral("alice"), timings);
    const qint64 id = client.me()->user.id;
    const int before = count(log(), QStringLiteral("GET"), QStringLiteral("/api/devices/keys"), id);
    // Asks for two more requests, not one, so that a single late request from sign-in cannot pass
    // for a repeating timer.
    ASSERT_TRUE(spinUntil(
        [&] { return count(log(), QStringLiteral("GET"), QStringLiteral("/api/devices/keys"), id) >= before + 2; }));
    client.e2e().clear();
    // Lets a request sent just before the clear reach the log, so that it is not counted as a
    // later tick.
    spinFor(100);
    const int stopped = count(log(), QStringLiteral("GET"), QStringLiteral("/api/devices/keys"), id);
    // Three upkeep periods of 300 ms: a timer still running would add requests here.
    spinFor(900);
    EXPECT_EQ(count(log(), QStringLiteral("GET"), QStringLiteral("/api/devices/keys"), id), stopped)
        << "clear stops the timer";
}

// The storage seals with the key of the account it was made for, whatever
// the vault model holds by the time it saves.
TEST(PrefsStorage, SealsUnderItsOwnAccountsKey) {
    QTemporaryDir dir;
    Prefs prefs(std::make_unique<QSettings>(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat));
    const QByteArray key = randomBytes(32);
    PrefsStorage storage(prefs, 7, key);
    const Json state{{"v", 1}, {"deviceId", 3}};
    const QByteArray text = jsonText(state);
    runSync(storage.save(text));
    const QByteArray sealed = QByteArray::fromBase64(prefs.deviceState(7)->toLatin1());
    EXPECT_GE(sealed.size(), 12 + 16);
    // A second storage object reads the state back, so it comes from the preferences and not from
    // the memory of the one that saved it.
    EXPECT_EQ(runSync(PrefsStorage(prefs, 7, key).load()), state);
    testing::internal::CaptureStderr();
    // A wrong key gives an empty result and a line on stderr, not an exception. Saving without a
    // key does throw, though the storage can be constructed without one.
    EXPECT_FALSE(runSync(PrefsStorage(prefs, 7, randomBytes(32)).load()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("состояние шифрования"), std::string::npos);
    try {
        runSync(PrefsStorage(prefs, 7, std::nullopt).save(text));
        ADD_FAILURE();
    } catch (const StateError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Нет ключа сейфа"));
    }
}

// The transport refuses once its session's token is gone from the Api.
TEST(ApiTransport, BoundToTheTokenItWasMadeWith) {
    Api api(QUrl(QStringLiteral("http://127.0.0.1:9")), std::nullopt);
    api.setToken(QStringLiteral("token-a"));
    ApiTransport transport(&api, QStringLiteral("token-a"));
    // The transport still holds token-a while the Api now carries another, as after a change of
    // session. It has to refuse by itself, so no server is needed at this address.
    api.setToken(QStringLiteral("token-b"));
    try {
        runSync(transport.get(QStringLiteral("/api/devices/keys")));
        ADD_FAILURE();
    } catch (const StateError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Нет соединения с сервером"));
    }
    EXPECT_THROW(runSync(ApiTransport(nullptr, std::nullopt).put(QStringLiteral("/x"), Json::object())), StateError);
}

} // namespace
} // namespace tazu::test
