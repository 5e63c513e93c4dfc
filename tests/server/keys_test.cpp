/*
 * Covers the store of public keys that lets others start a session with a device: upload, status,
 * handing out in bundles, and the list of registered devices in a chat. A device counts as
 * registered after its upload, and status() reports what is left of its one-time keys. The tests
 * use that count to see whether a request spent a key, since each bundle uses one up while stocks
 * last. Asking for another user's bundles takes a shared chat, which is why directChat comes
 * before such calls.
 */
#include "server/support/server_test.h"

#include "crypto/bytes.h"

namespace tazu::test {
namespace {

class KeysTest : public ServerTest {
protected:
    // The list goes into the query unescaped, so a test can send it malformed. It must be filled
    // in last: a list may contain "%2C", which a further arg() would take for a place marker.
    Response bundles(const TestAccount &caller, qint64 userId, const QString &devices) {
        return http().call(GET, QStringLiteral("/api/users/%1/bundles?devices=%2").arg(userId).arg(devices),
                           std::nullopt, caller.token);
    }
    // Names no device; the token decides whose keys are counted.
    Response status(const TestAccount &account) {
        return http().call(GET, QStringLiteral("/api/devices/keys"), std::nullopt, account.token);
    }
};

TEST_F(KeysTest, StatusBeforeAndAfterUpload) {
    const TestAccount bob = registerUser(QStringLiteral("bob_1"));
    // Comparing the whole object also shows that signedPreKeyId is missing until a signed key
    // exists.
    EXPECT_EQ(status(bob).body, (Json{{"deviceId", bob.deviceId}, {"registered", false}, {"oneTimeLeft", 0}}));
    uploadKeys(bob, 7, {5, 3, 9});
    EXPECT_EQ(status(bob).body,
              (Json{{"deviceId", bob.deviceId}, {"registered", true}, {"signedPreKeyId", 7}, {"oneTimeLeft", 3}}));
}

TEST_F(KeysTest, EachBundleHandsOutOneOneTimeKey) {
    const TestAccount alice = registerUser(QStringLiteral("alice_1"));
    const TestAccount bob = registerUser(QStringLiteral("bob_1"));
    directChat(alice, bob);
    const QByteArray spkKey = randomBytes(32);
    const QByteArray signature = randomBytes(64);
    QByteArray oneTime3 = randomBytes(32);
    // Written out in place of uploadKeys because the key bytes are compared below. The ids go up
    // as 9, 3, 5 and are handed out as 3, 5, 9, so the smallest id goes first whatever the order
    // of upload.
    ASSERT_EQ(http()
                  .call(PUT, QStringLiteral("/api/devices/keys"),
                        Json{{"signedPreKey", {{"id", 7}, {"key", b64(spkKey)}, {"signature", b64(signature)}}},
                             {"oneTimePreKeys",
                              {{{"id", 9}, {"key", b64(randomBytes(32))}},
                               {{"id", 3}, {"key", b64(oneTime3)}},
                               {{"id", 5}, {"key", b64(randomBytes(32))}}}}},
                        bob.token)
                  .status,
              200);

    const auto first = bundles(alice, bob.userId, QString::number(bob.deviceId));
    ASSERT_EQ(first.status, 200) << first.raw.toStdString();
    ASSERT_EQ(first.body["bundles"].size(), 1u);
    EXPECT_EQ(first.body["bundles"][0],
              (Json{{"userId", bob.userId},
                    {"deviceId", bob.deviceId},
                    {"identity", b64(bob.identity)},
                    {"signedPreKey", {{"id", 7}, {"key", b64(spkKey)}, {"signature", b64(signature)}}},
                    {"oneTimePreKey", {{"id", 3}, {"key", b64(oneTime3)}}}}));
    EXPECT_EQ(bundles(alice, bob.userId, QString::number(bob.deviceId)).body["bundles"][0]["oneTimePreKey"]["id"], 5);
    EXPECT_EQ(status(bob).body["oneTimeLeft"], 1);
    EXPECT_EQ(bundles(alice, bob.userId, QString::number(bob.deviceId)).body["bundles"][0]["oneTimePreKey"]["id"], 9);
    // With the one-time keys used up, the device still gets a bundle, just without that field, so
    // a session can be started all the same.
    const auto dry = bundles(alice, bob.userId, QString::number(bob.deviceId));
    ASSERT_EQ(dry.body["bundles"].size(), 1u);
    EXPECT_FALSE(dry.body["bundles"][0].contains("oneTimePreKey"));
    EXPECT_EQ(status(bob).body["oneTimeLeft"], 0);
}

TEST_F(KeysTest, BundlesSkipWhatIsNotALiveRegisteredDeviceOfThatUser) {
    const TestAccount alice = registerUser(QStringLiteral("alice_1"));
    const TestAccount bob = registerUser(QStringLiteral("bob_1"));
    // Each extra device is left out for its own reason: bobOld has keys but is signed out, and
    // bobBare is signed in but has no keys. Alice's device is live and registered but belongs to
    // another user.
    const TestAccount bobLaptop = signInAgain(bob);
    const TestAccount bobOld = signInAgain(bob);
    const TestAccount bobBare = signInAgain(bob);
    directChat(alice, bob);
    uploadKeys(alice, 1, {1});
    uploadKeys(bob, 1, {1, 2});
    uploadKeys(bobLaptop, 1, {1});
    uploadKeys(bobOld, 1, {1});
    ASSERT_EQ(http().call(POST, QStringLiteral("/api/auth/logout"), std::nullopt, bobOld.token).status, 200);

    // Comma raw or encoded; order as asked; a repeat gives no second bundle.
    const QString asked = QString::number(bobLaptop.deviceId) + QStringLiteral("%2C") + QString::number(bob.deviceId)
                          + QLatin1Char(',') + QString::number(bobOld.deviceId) + QLatin1Char(',')
                          + QString::number(bobBare.deviceId) + QLatin1Char(',') + QString::number(alice.deviceId)
                          + QLatin1Char(',') + QString::number(bobLaptop.deviceId);
    const auto reply = bundles(alice, bob.userId, asked);
    ASSERT_EQ(reply.status, 200) << reply.raw.toStdString();
    ASSERT_EQ(reply.body["bundles"].size(), 2u);
    EXPECT_EQ(reply.body["bundles"][0]["deviceId"], bobLaptop.deviceId);
    EXPECT_EQ(reply.body["bundles"][1]["deviceId"], bob.deviceId);
    // Bob's device had two keys and gave one. Alice's still has its single key, so a device that
    // is skipped does not lose any.
    EXPECT_EQ(status(bob).body["oneTimeLeft"], 1);
    EXPECT_EQ(status(alice).body["oneTimeLeft"], 1);

    QStringList many;
    for (int i = 1; i <= 101; ++i) {
        many.append(QString::number(i));
    }
    EXPECT_EQ(bundles(alice, bob.userId, many.join(QLatin1Char(','))).status, 400);
    EXPECT_EQ(bundles(alice, bob.userId, QStringLiteral("1,x")).status, 400);
    EXPECT_EQ(bundles(alice, bob.userId, QStringLiteral("")).status, 400);
    EXPECT_EQ(
        http().call(GET, QStringLiteral("/api/users/%1/bundles").arg(bob.userId), std::nullopt, alice.token).status,
        400);
    // One's own devices need no shared chat.
    EXPECT_EQ(bundles(bob, bob.userId, QString::number(bobLaptop.deviceId)).body["bundles"].size(), 1u);
}

TEST_F(KeysTest, UploadRulesReplaceAndLimits) {
    const TestAccount bob = registerUser(QStringLiteral("bob_1"));
    uploadKeys(bob, 1, {1, 2, 3});
    // The three keys held before make way for the one sent. The body has no signed key, and the
    // present one, id 1, stays.
    const auto replace = http().call(
        PUT, QStringLiteral("/api/devices/keys"),
        Json{{"oneTimePreKeys", {{{"id", 10}, {"key", b64(randomBytes(32))}}}}, {"replaceOneTime", true}}, bob.token);
    ASSERT_EQ(replace.status, 200);
    EXPECT_EQ(status(bob).body["oneTimeLeft"], 1);
    EXPECT_EQ(status(bob).body["signedPreKeyId"], 1);

    struct Case {
        const char *name;
        Json body;
    };
    // Keys are one byte short of 32 and the signature one short of 64. The row without a list asks
    // for a replacement, so it would empty the store if the flag were obeyed before the body was
    // checked; the count after the loop must still be 1.
    const std::vector<Case> refused = {
        {"short one-time key", {{"oneTimePreKeys", {{{"id", 1}, {"key", b64(randomBytes(31))}}}}}},
        {"negative id", {{"oneTimePreKeys", {{{"id", -1}, {"key", b64(randomBytes(32))}}}}}},
        {"id too large", {{"oneTimePreKeys", {{{"id", 0xFFFFFFFFLL}, {"key", b64(randomBytes(32))}}}}}},
        {"short signature",
         {{"signedPreKey", {{"id", 2}, {"key", b64(randomBytes(32))}, {"signature", b64(randomBytes(63))}}},
          {"oneTimePreKeys", Json::array()}}},
        {"list missing", {{"replaceOneTime", true}}},
        {"list of numbers", {{"oneTimePreKeys", {1, 2}}}},
    };
    for (const auto &c : refused) {
        const auto reply = http().call(PUT, QStringLiteral("/api/devices/keys"), c.body, bob.token);
        EXPECT_EQ(reply.status, 400) << c.name;
    }
    EXPECT_EQ(status(bob).body["oneTimeLeft"], 1);

    Json tooMany = Json::array();
    // 501 keys in one upload are refused as a whole, while the batches of 400 below are accepted.
    for (int i = 0; i < 501; ++i) {
        tooMany.push_back({{"id", i}, {"key", b64(randomBytes(32))}});
    }
    EXPECT_EQ(
        http().call(PUT, QStringLiteral("/api/devices/keys"), Json{{"oneTimePreKeys", tooMany}}, bob.token).status,
        400);
    // At most 1000 are held; the smallest ids go first.
    for (int batch = 0; batch < 3; ++batch) {
        Json keys = Json::array();
        for (int i = 0; i < 400; ++i) {
            keys.push_back({{"id", 1000 + batch * 400 + i}, {"key", b64(randomBytes(32))}});
        }
        ASSERT_EQ(
            http().call(PUT, QStringLiteral("/api/devices/keys"), Json{{"oneTimePreKeys", keys}}, bob.token).status,
            200);
    }
    // Id 10 from the replacement and 1000 to 2199 from the batches make 1201 keys. The 201
    // smallest are dropped, which are 10 and 1000 to 1199, so the next bundle must hand out 1200.
    EXPECT_EQ(status(bob).body["oneTimeLeft"], 1000);
    const TestAccount self = signInAgain(bob);
    EXPECT_EQ(bundles(self, bob.userId, QString::number(bob.deviceId)).body["bundles"][0]["oneTimePreKey"]["id"], 1200);
}

TEST_F(KeysTest, ChatDevicesListRegisteredLiveDevicesOfEveryMember) {
    const TestAccount alice = registerUser(QStringLiteral("alice_1"));
    const TestAccount bob = registerUser(QStringLiteral("bob_1"));
    const TestAccount bobLaptop = signInAgain(bob);
    const TestAccount bobGone = signInAgain(bob);
    const TestAccount carol = registerUser(QStringLiteral("carol_1"));
    const qint64 chat = directChat(alice, bob);
    // An empty list of one-time keys is enough to register a device.
    uploadKeys(bob, 1, {});
    uploadKeys(bobGone, 1, {});
    signInAgain(bob); // never registered
    ASSERT_EQ(
        http().call(DELETE, QStringLiteral("/api/sessions/%1").arg(bobGone.deviceId), std::nullopt, bob.token).status,
        200);
    uploadKeys(bobLaptop, 1, {});

    const auto reply = http().call(GET, QStringLiteral("/api/chats/%1/devices").arg(chat), std::nullopt, alice.token);
    ASSERT_EQ(reply.status, 200);
    // Alice has uploaded nothing, yet she is listed with an empty array, so a member without
    // devices can be told from a non-member. Of Bob's four devices, the one whose session was
    // ended and the one without keys are missing.
    Json expected = Json::object();
    expected[std::to_string(alice.userId)] = Json::array();
    expected[std::to_string(bob.userId)] = {bob.deviceId, bobLaptop.deviceId};
    EXPECT_EQ(reply.body, (Json{{"devices", expected}}));
    EXPECT_EQ(http().call(GET, QStringLiteral("/api/chats/%1/devices").arg(chat), std::nullopt, carol.token).status,
              403);
    // A chat id that does not exist gives 404, whereas Carol gets 403 for one that does.
    EXPECT_EQ(
        http().call(GET, QStringLiteral("/api/chats/%1/devices").arg(chat + 100), std::nullopt, alice.token).status,
        404);
}

TEST_F(KeysTest, ANewIdentityUnregistersEveryDeviceOfTheUser) {
    const TestAccount bob = registerUser(QStringLiteral("bob_1"));
    const TestAccount bobLaptop = signInAgain(bob);
    uploadKeys(bob, 1, {1, 2});
    uploadKeys(bobLaptop, 1, {1});
    const QByteArray identity = newIdentity();
    // One device changes the identity, and the laptop loses its registration and keys as well, so
    // both have to upload again.
    const auto changed =
        http().call(PUT, QStringLiteral("/api/me/identity"), Json{{"identity", b64(identity)}}, bob.token);
    ASSERT_EQ(changed.status, 200);
    EXPECT_EQ(changed.body["user"]["identity"], b64(identity));
    for (const auto &device : {bob, bobLaptop}) {
        EXPECT_EQ(status(device).body["registered"], false);
        EXPECT_EQ(status(device).body["oneTimeLeft"], 0);
    }
    // The length is 65 bytes, but a first byte of 0x02 is not accepted for an identity.
    EXPECT_EQ(http()
                  .call(PUT, QStringLiteral("/api/me/identity"),
                        Json{{"identity", b64(QByteArray(1, '\x02') + randomBytes(64))}}, bob.token)
                  .status,
              400);
}

} // namespace
} // namespace tazu::test
