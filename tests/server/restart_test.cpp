/*
 * Fills a server with several kinds of state over its HTTP interface, restarts it and checks that
 * the same questions get the same answers. Some replies are captured whole before the restart and
 * compared afterwards; others are checked against values the test itself chose. Tokens issued
 * before the restart are used after it, so the sessions behind them must survive as well.
 */
#include "server/support/server_test.h"

#include "crypto/bytes.h"

namespace tazu::test {
namespace {

class RestartTest : public ServerTest {};

TEST_F(RestartTest, EverythingIsStillThereAfterARestart) {
    const TestAccount alice = registerUser(QStringLiteral("alice_1"));
    const TestAccount bob = registerUser(QStringLiteral("bob_1"));
    const TestAccount bobLaptop = signInAgain(bob);
    const qint64 chat = directChat(alice, bob);
    // Two one-time keys go up for bob's first device, which is why oneTimeLeft must read 2 after
    // the restart.
    uploadKeys(bob, 3, {1, 2});
    uploadKeys(bobLaptop, 8, {});
    const QByteArray vault = randomBytes(500);
    // The request names the version it replaces, and the stored one is one higher: the vault is
    // sent with 1 and read back as 2, the stickers blob is sent with 0 and read back as 1.
    ASSERT_EQ(
        http().call(PUT, QStringLiteral("/api/vault"), Json{{"version", 1}, {"blob", b64(vault)}}, alice.token).status,
        200);
    ASSERT_EQ(
        http()
            .call(PUT, QStringLiteral("/api/me/blobs/stickers"), Json{{"version", 0}, {"blob", b64("st")}}, alice.token)
            .status,
        200);
    ASSERT_EQ(http()
                  .call(PATCH, QStringLiteral("/api/me"), Json{{"bio", "о себе"}, {"style", {{"frame", "gold"}}}},
                        alice.token)
                  .status,
              200);
    const auto bind =
        http().call(POST, QStringLiteral("/api/me/email"), Json{{"email", "alice@example.org"}}, alice.token);
    // The confirmation code is read back through the control surface, so the test needs no
    // mailbox.
    const Json code = http().control(GET, QStringLiteral("/control/codes/last?email=alice@example.org")).body["code"];
    ASSERT_EQ(http()
                  .call(POST, QStringLiteral("/api/me/email/confirm"),
                        Json{{"challengeId", bind.body["challengeId"]}, {"code", code}}, alice.token)
                  .status,
              200);
    // Nobody registers ghost_1, yet the reply for it must be identical after the restart, so it
    // can't rest on something the server makes anew at each start.
    const Json fakePrelogin = http().call(GET, QStringLiteral("/api/auth/prelogin?username=ghost_1")).body;
    // The snapshots come after the last write, so they hold the bio, the style and the address set
    // above.
    const Json me = http().call(GET, QStringLiteral("/api/me"), std::nullopt, alice.token).body;
    const Json devices =
        http().call(GET, QStringLiteral("/api/chats/%1/devices").arg(chat), std::nullopt, alice.token).body;

    restart();

    EXPECT_EQ(http().call(GET, QStringLiteral("/api/me"), std::nullopt, alice.token).body, me);
    EXPECT_EQ(http().call(GET, QStringLiteral("/api/vault"), std::nullopt, alice.token).body,
              (Json{{"version", 2}, {"blob", b64(vault)}}));
    EXPECT_EQ(http().call(GET, QStringLiteral("/api/me/blobs/stickers"), std::nullopt, alice.token).body["version"], 1);
    EXPECT_EQ(http().call(GET, QStringLiteral("/api/chats/%1/devices").arg(chat), std::nullopt, alice.token).body,
              devices);
    EXPECT_EQ(http().call(GET, QStringLiteral("/api/devices/keys"), std::nullopt, bob.token).body["oneTimeLeft"], 2);
    // Bob's registration and his laptop's sign-in make two sessions. Count them before the login
    // below, which signs bob in once more.
    EXPECT_EQ(http().call(GET, QStringLiteral("/api/sessions"), std::nullopt, bob.token).body["sessions"].size(), 2u);
    EXPECT_EQ(http().call(GET, QStringLiteral("/api/auth/prelogin?username=ghost_1")).body, fakePrelogin);
    EXPECT_EQ(http().call(GET, QStringLiteral("/api/auth/prelogin?username=alice_1")).body["salt"], b64(alice.salt));
    EXPECT_EQ(http()
                  .call(POST, QStringLiteral("/api/auth/login"),
                        Json{{"username", "bob_1"},
                             {"authKey", b64(bob.authKey)},
                             {"device", {{"name", "Linux"}, {"platform", "linux"}}}})
                  .status,
              200);
    // The same chat comes back; ids go on.
    EXPECT_EQ(directChat(bob, alice), chat);
    const TestAccount carol = registerUser(QStringLiteral("carol_1"));
    // Greater, not merely different: new ids must continue past those handed out before the
    // restart.
    EXPECT_GT(carol.userId, bob.userId);
    EXPECT_GT(carol.deviceId, bobLaptop.deviceId);
}

} // namespace
} // namespace tazu::test
