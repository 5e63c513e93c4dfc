// Pre-key upkeep and upload as the in-memory server sees them: the upload
// bodies, the keys it holds and key statuses it is told to report.

#include "e2e_fake_world.h"

#include "e2e/device_state.h"
#include "protocol/api_error.h"
#include "id_range.h"

#include <QDateTime>

using namespace tazu;
using namespace tazu::test;

namespace {

// Compares three views of a device's pre-keys: the upload bodies in the server's log, the keys the
// server holds and the state the device saved. A typical test starts a device, which publishes
// one-time keys 1 to 100, clears the log, changes the clock, the stored state or the reported key
// status, and then calls maintain() or restarts, so that the log shows only the uploads of that
// step. The clock is a shared number in milliseconds, the unit of kDay, so keys age without
// waiting. One-time ids run on within a stored state, which is why later ranges begin at 101.
constexpr qint64 kDay = 86400000;

// Keeps the order of the upload, so comparing with idRange() checks the order too. An upload
// without the field makes at() throw.
QList<qint64> oneTimeIds(const Json &upload) {
    QList<qint64> ids;
    for (const Json &key : upload.at("oneTimePreKeys")) {
        ids.append(key.at("id").get<qint64>());
    }
    return ids;
}

class E2eKeysFake : public E2eFakeWorld {};

TEST_F(E2eKeysFake, FirstStartPublishesEveryKeyInOneRequestThenSaves) {
    const ScenarioAccount alice = account();
    // Built by hand and not with device(), which returns a started one: the storage has to be seen
    // empty before start().
    TestDevice device(server(), alice);
    EXPECT_FALSE(device.storage().stored());
    device.start();

    const QList<Json> uploads = keyUploads(control());
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_EQ(uploads[0].at("signedPreKey").at("id"), 1);
    EXPECT_EQ(oneTimeIds(uploads[0]), tazu::test::idRange(1, 100));
    // A first publication asks the server to replace its one-time keys for this device. Later
    // top-ups leave the field out, so their keys are added to those already there.
    EXPECT_EQ(uploads[0].at("replaceOneTime"), true);
    const DeviceState state = storedState(device);
    EXPECT_EQ(state.device(), device.deviceId());
    EXPECT_EQ(state.user(), alice.userId);
    EXPECT_EQ(state.nextOneTimeId(), 101);
    EXPECT_TRUE(device.engine().ready());
    EXPECT_EQ(device.engine().deviceId(), device.deviceId());
    EXPECT_EQ(fake().oneTimeLeft(device.deviceId()), 100);
}

// A stored state of another device, user or identity, or one that cannot be
// read, is replaced by a fresh one published like a first start.
TEST_F(E2eKeysFake, StoredStateOfAnotherDeviceUserOrIdentityIsReplaced) {
    enum class Change { reRegistered, otherIdentity, otherUser, unreadable };
    for (const Change change : {Change::reRegistered, Change::otherIdentity, Change::otherUser, Change::unreadable}) {
        SCOPED_TRACE(static_cast<int>(change));
        const ScenarioAccount alice = account();
        auto device = this->device(alice);
        // Kept as text because a fresh state starts its ids over: comparing ids could not tell the
        // new signed pre-key from the old one.
        const QByteArray oldKey = jsonText(storedState(*device).signedPreKey().toJson());
        control().clearLog();
        switch (change) {
        case Change::reRegistered:
            device->reRegister();
            break;
        case Change::otherIdentity: {
            AccountVault vault = AccountVault::generate();
            server().publishIdentity(alice.userId, vault);
            device->setVault(vault);
            device->restart();
            break;
        }
        case Change::otherUser: {
            Json stored = *device->storage().stored();
            // Only the user id is altered. Device, identity and keys still match, so this field
            // alone has to cause the replacement.
            stored["user"] = alice.userId + 1;
            device->storage().setStored(stored);
            device->restart();
            break;
        }
        case Change::unreadable:
            // This is valid JSON, but the device is text where an id belongs and the rest of the
            // state is absent.
            device->storage().setStored(Json{{"v", 1}, {"device", "x"}});
            device->restart();
            break;
        }
        const QList<Json> uploads = keyUploads(control());
        ASSERT_EQ(uploads.size(), 1);
        EXPECT_EQ(uploads[0].at("replaceOneTime"), true);
        EXPECT_EQ(oneTimeIds(uploads[0]), tazu::test::idRange(1, 100));
        const DeviceState state = storedState(*device);
        EXPECT_EQ(state.device(), device->deviceId());
        EXPECT_EQ(state.identity(), device->vault().identity().publicIdentity().base64String());
        EXPECT_NE(jsonText(state.signedPreKey().toJson()), oldKey);
    }
}

TEST_F(E2eKeysFake, UnregisteredDevicePublishesAllStoredKeysInBatches) {
    const ScenarioAccount alice = account();
    auto device = this->device(alice);
    // The 100 keys from the start and 350 more make 450, which takes three uploads of at most 200:
    // 200 + 200 + 50.
    DeviceState state = storedState(*device);
    (void)state.addOneTime(350);
    // The running engine keeps its own copy, so the edit counts only after the restart below; a
    // save by that engine in between would overwrite it.
    device->storage().setStored(state.toJson());
    // The server forgets this device's keys (the same identity published again).
    server().publishIdentity(alice.userId, alice.vault);
    control().clearLog();
    device->restart();

    const QList<Json> uploads = keyUploads(control());
    ASSERT_EQ(uploads.size(), 3);
    EXPECT_EQ(oneTimeIds(uploads[0]), tazu::test::idRange(1, 200));
    EXPECT_EQ(oneTimeIds(uploads[1]), tazu::test::idRange(201, 400));
    EXPECT_EQ(oneTimeIds(uploads[2]), tazu::test::idRange(401, 450));
    EXPECT_TRUE(uploads[0].contains("signedPreKey"));
    EXPECT_EQ(uploads[0].at("replaceOneTime"), true);
    // The replace flag belongs to the first batch alone. On later batches it would discard the
    // ones before, leaving the server with the last 50 keys and not 450.
    for (int i : {1, 2}) {
        EXPECT_FALSE(uploads[i].contains("signedPreKey"));
        EXPECT_FALSE(uploads[i].contains("replaceOneTime"));
    }
    EXPECT_EQ(fake().oneTimeLeft(device->deviceId()), 450);
}

TEST_F(E2eKeysFake, SignedPreKeyRotatesOnlyWhenOlderThanSevenDays) {
    struct Case {
        qint64 age;
        bool rotates;
    };
    // The limit itself does not rotate: a key aged exactly seven days stays, and one millisecond
    // more replaces it.
    for (const Case c : {Case{7 * kDay, false}, Case{7 * kDay + 1, true}}) {
        SCOPED_TRACE(c.age);
        // The engine's clock function shares this number, so setting it through the pointer moves
        // the time for a running device.
        auto now = std::make_shared<qint64>(QDateTime::currentMSecsSinceEpoch());
        auto device = this->device(account(), kFastTimings, [now] { return *now; });
        // The age is measured from the key's own stored time. Counting from the start value of the
        // clock could miss the one-millisecond boundary.
        const qint64 at = storedState(*device).signedPreKey().at();
        *now = at + c.age;
        control().clearLog();
        runSync(device->engine().maintain());

        const DeviceState state = storedState(*device);
        const QList<Json> uploads = keyUploads(control());
        if (!c.rotates) {
            EXPECT_EQ(state.signedPreKey().id(), 1);
            EXPECT_FALSE(state.previousSignedPreKey());
            EXPECT_TRUE(uploads.isEmpty());
            continue;
        }
        EXPECT_EQ(state.signedPreKey().id(), 2);
        EXPECT_EQ(state.signedPreKey().at(), *now);
        // The replaced key has to stay available, because peers may still send messages built on
        // it.
        ASSERT_TRUE(state.previousSignedPreKey());
        EXPECT_EQ(state.previousSignedPreKey()->id(), 1);
        ASSERT_EQ(uploads.size(), 1);
        EXPECT_EQ(uploads[0].at("signedPreKey").at("id"), 2);
        // The field is present but empty: the server still has its 100 one-time keys, so a
        // rotation alone adds none.
        EXPECT_TRUE(uploads[0].at("oneTimePreKeys").empty());
        EXPECT_EQ(fake().signedPreKeyId(device->deviceId()), 2);
        // The new key counts its age from the engine's clock: no second rotation.
        control().clearLog();
        runSync(device->engine().maintain());
        EXPECT_EQ(storedState(*device).signedPreKey().id(), 2);
        EXPECT_TRUE(keyUploads(control()).isEmpty());
    }
}

// A peer that took the bundle before the rotation still reaches this device.
TEST_F(E2eKeysFake, PreKeyMessageOnTheReplacedSignedPreKeyStillOpens) {
    const ScenarioAccount alice = account();
    const ScenarioAccount bob = account();
    auto now = std::make_shared<qint64>(QDateTime::currentMSecsSinceEpoch());
    auto bobDevice = device(bob, kFastTimings, [now] { return *now; });
    auto aliceDevice = device(alice);
    const qint64 chat = server().directChat(alice.userId, bob.userId);

    // Holding the POST stops Alice's message after it was sealed with Bob's first signed pre-key
    // and before the server receives it.
    aliceDevice->gate().hold(QStringLiteral("POST"), QStringLiteral("/api/chats/*/messages"));
    auto sending = aliceDevice->engine().send(chat, QStringLiteral("c1"), {}, "до смены ключа");
    // The clock may move only once the request is at the gate. If Bob rotated before Alice took
    // his bundle, she would use the new key and the test would not touch the old one.
    ASSERT_TRUE(spinUntil([&] { return aliceDevice->gate().held() == 1; }));
    *now += 8 * kDay;
    runSync(bobDevice->engine().maintain());
    ASSERT_EQ(fake().signedPreKeyId(bobDevice->deviceId()), 2);
    aliceDevice->gate().release(0);
    const MessageDto sent = runSync(std::move(sending));

    const MessageDto received = message(*bobDevice, chat, sent.id);
    ASSERT_TRUE(received.key);
    EXPECT_EQ(envelopeType(*received.key), 2);
    EXPECT_EQ(bobDevice->read(received), QStringLiteral("до смены ключа"));
}

// The server's count of unused one-time keys decides the top-up; hostile
// counts are clamped to [0, 100] first.
TEST_F(E2eKeysFake, OneTimeKeysAreToppedUpBelowThirty) {
    struct Case {
        Json left;
        qsizetype added;
    };
    // A count below 30 is filled up to 100, so 29 gives 71 and 30 gives none. Clamping turns -5
    // into 0, which gives 100, and the huge count into 100, which gives none. A null count is
    // treated like 0.
    const QList<Case> cases{{29, 71}, {30, 0}, {Json(), 100}, {0, 100}, {-5, 100}, {1000000000000000LL, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(jsonText(c.left).toStdString());
        auto device = this->device(account());
        fake().patchKeyStatus(device->deviceId(), Json{{"oneTimeLeft", c.left}});
        control().clearLog();
        runSync(device->engine().maintain());
        const QList<Json> uploads = keyUploads(control());
        const DeviceState state = storedState(*device);
        // Checked even when nothing is added, since keys made but not uploaded would also move
        // this number. For 29 it is 101 + 71 = 172, and the upload holds 101 to 171.
        EXPECT_EQ(state.nextOneTimeId(), 101 + c.added);
        if (c.added == 0) {
            EXPECT_TRUE(uploads.isEmpty());
            continue;
        }
        ASSERT_EQ(uploads.size(), 1);
        EXPECT_EQ(oneTimeIds(uploads[0]), tazu::test::idRange(101, 100 + c.added));
        EXPECT_FALSE(uploads[0].contains("signedPreKey"));
        // With the flag set, the server would drop the unused keys it still has in place of adding
        // to them.
        EXPECT_FALSE(uploads[0].contains("replaceOneTime"));
    }
}

TEST_F(E2eKeysFake, SignedPreKeyMissingOnTheServerIsPublishedAgain) {
    auto device = this->device(account());
    fake().patchKeyStatus(device->deviceId(), Json{{"signedPreKeyId", nullptr}});
    control().clearLog();
    runSync(device->engine().maintain());
    const QList<Json> uploads = keyUploads(control());
    ASSERT_EQ(uploads.size(), 1);
    // Id 1 shows that the stored key is sent again and no new one is made. No one-time keys go
    // along, as that count was not patched.
    EXPECT_EQ(uploads[0].at("signedPreKey").at("id"), 1);
    EXPECT_EQ(uploads[0].at("oneTimePreKeys"), Json::array());
}

TEST_F(E2eKeysFake, QueuedMaintenanceRunsInOrderAndSeesTheEarlierKeys) {
    auto device = this->device(account());
    // The patched count stays at 0 even after an upload, so the second run has a reason to add
    // keys too.
    fake().patchKeyStatus(device->deviceId(), Json{{"oneTimeLeft", 0}});
    control().clearLog();
    auto first = device->engine().maintain();
    auto second = device->engine().maintain();
    // Both runs are already started. Waiting for the second one first shows that its turn does not
    // depend on the caller finishing the first.
    runSync(std::move(second));
    runSync(std::move(first));
    const QList<Json> uploads = keyUploads(control());
    ASSERT_EQ(uploads.size(), 2);
    EXPECT_EQ(oneTimeIds(uploads[0]), tazu::test::idRange(101, 200));
    // The second range starts where the first ended. Runs working on the same state at once would
    // both have made 101 to 200.
    EXPECT_EQ(oneTimeIds(uploads[1]), tazu::test::idRange(201, 300));
}

// A failed upload leaves the rotation unsaved; the next upkeep finds the
// server's old key and publishes the new one.
TEST_F(E2eKeysFake, FailedUploadLeavesRotationForTheNextUpkeep) {
    auto now = std::make_shared<qint64>(QDateTime::currentMSecsSinceEpoch());
    auto device = this->device(account(), kFastTimings, [now] { return *now; });
    *now += 8 * kDay;
    // The failure is limited to one request, so the next maintain() gets through.
    control().fail(failureOf(QStringLiteral("PUT"), QStringLiteral("/api/devices/keys"), 500, 1));
    EXPECT_THROW(runSync(device->engine().maintain()), ApiError);
    // Device and server still agree on key 1. Saving the rotation before the upload had succeeded
    // would leave the device ahead of the server.
    EXPECT_EQ(storedState(*device).signedPreKey().id(), 1);
    EXPECT_EQ(fake().signedPreKeyId(device->deviceId()), 1);

    // The clock is still eight days on, so the stored key 1 is overdue again and this run can
    // rotate it.
    runSync(device->engine().maintain());
    EXPECT_EQ(storedState(*device).signedPreKey().id(), 2);
    EXPECT_EQ(fake().signedPreKeyId(device->deviceId()), 2);
}

// The numbers written into the tests above follow from these constants: 100 keys at the start, a
// refill below 30, batches of 200 and the seven-day limit. The timings come from a default
// E2eTimings, since tests that run on kFastTimings would not notice a changed default.
TEST(E2eTimingsTest, ProductionValues) {
    EXPECT_EQ(E2eTimings{}.historyFlush, std::chrono::milliseconds(1000));
    EXPECT_EQ(E2eTimings{}.historyRetryFirst, std::chrono::seconds(5));
    EXPECT_EQ(E2eTimings{}.historyRetryMax, std::chrono::minutes(1));
    EXPECT_EQ(E2eEngine::signedPreKeyMaxAge, 7 * kDay);
    EXPECT_EQ(E2eEngine::oneTimeLow, 30);
    EXPECT_EQ(E2eEngine::oneTimeTarget, 100);
    EXPECT_EQ(E2eEngine::uploadBatch, 200);
    EXPECT_EQ(E2eEngine::historyBatch, 500);
    EXPECT_EQ(E2eEngine::openedKeysCapacity, 5000);
    EXPECT_EQ(E2eEngine::deliveryAttempts, 4);
}

} // namespace
