/*
 * Checks that one signed-in account can neither read nor change what belongs to another. The
 * single test fills bob's account, records what the server returns to him, sends a table of
 * requests with alice's token, and then compares a second record with the first. Requests that
 * alice may make on her own data share the table, so a write landing on the wrong account would
 * show in bob's record. The last table entry logs alice out, so later checks use a second session
 * of hers.
 */
#include "server/support/server_test.h"

#include "crypto/bytes.h"

namespace tazu::test {
namespace {

class AccessTest : public ServerTest {
protected:
    // Everything of an account that another account must not touch.
    Json snapshot(const TestAccount &account) {
        // Reads with the account's own token, so the result is what its owner would be shown.
        Json out = Json::object();
        for (const auto &path : {QStringLiteral("/api/me"), QStringLiteral("/api/vault"),
                                 QStringLiteral("/api/me/blobs/chats"), QStringLiteral("/api/devices/keys")}) {
            out[path.toStdString()] = http().call(GET, path, std::nullopt, account.token).body;
        }
        Json sessions = http().call(GET, QStringLiteral("/api/sessions"), std::nullopt, account.token).body;
        // The activity time can move with any request of the account, including the reads made
        // here, so it is removed; otherwise two snapshots could differ though nobody touched the
        // data.
        for (auto &session : sessions["sessions"]) {
            session.erase("lastActiveAt");
        }
        out["sessions"] = sessions;
        return out;
    }
};

TEST_F(AccessTest, OneUserCannotReadOrChangeAnothersData) {
    const TestAccount alice = registerUser(QStringLiteral("alice_1"));
    const TestAccount bob = registerUser(QStringLiteral("bob_1"));
    // Gives the first attempt a real session to aim at. Were it ended, it would vanish from the
    // sessions part of bob's snapshot.
    const TestAccount bobLaptop = signInAgain(bob);
    const TestAccount carol = registerUser(QStringLiteral("carol_1"));
    // Alice is a member of neither this chat nor the next one, which is why both device lists are
    // expected to answer 403.
    const qint64 bobSaved = directChat(bob, bob);
    const qint64 bobCarol = directChat(bob, carol);
    uploadKeys(bob, 4, {1, 2, 3});
    ASSERT_EQ(http()
                  .call(PUT, QStringLiteral("/api/me/blobs/chats"), Json{{"version", 0}, {"blob", b64("b")}}, bob.token)
                  .status,
              200);
    // The address is left unconfirmed on purpose: alice needs a live challenge and its real code
    // to try, and bob uses the same pair at the end.
    const auto bind = http().call(POST, QStringLiteral("/api/me/email"), Json{{"email", "bob@example.org"}}, bob.token);
    const Json bobChallenge = bind.body["challengeId"];
    const Json bobCode = http().control(GET, QStringLiteral("/control/codes/last?email=bob@example.org")).body["code"];
    // Must come after all of bob's set-up and before the first attempt, or the set-up itself would
    // count as a change.
    const Json before = snapshot(bob);

    struct Attempt {
        const char *name;
        QString method;
        QString path;
        std::optional<Json> body;
        int status;
    };
    // Entries run in order with one token, so the logout must stay last.
    const std::vector<Attempt> attempts = {
        {"end another account's session", DELETE, QStringLiteral("/api/sessions/%1").arg(bobLaptop.deviceId),
         std::nullopt, 404},
        {"take bundles without a shared chat", GET,
         QStringLiteral("/api/users/%1/bundles?devices=%2").arg(bob.userId).arg(bob.deviceId), std::nullopt, 403},
        {"device list of another's saved messages", GET, QStringLiteral("/api/chats/%1/devices").arg(bobSaved),
         std::nullopt, 403},
        {"device list of a chat of others", GET, QStringLiteral("/api/chats/%1/devices").arg(bobCarol), std::nullopt,
         403},
        {"confirm another's address with their code", POST, QStringLiteral("/api/me/email/confirm"),
         Json{{"challengeId", bobChallenge}, {"code", bobCode}}, 400},
        {"name another user in a profile change", PATCH, QStringLiteral("/api/me"),
         Json{{"id", bob.userId}, {"displayName", "Боб"}}, 400},
        {"write one's own vault", PUT, QStringLiteral("/api/vault"), Json{{"version", 1}, {"blob", b64("a")}}, 200},
        {"write one's own blob", PUT, QStringLiteral("/api/me/blobs/chats"), Json{{"version", 0}, {"blob", b64("a")}},
         200},
        {"upload one's own keys", PUT, QStringLiteral("/api/devices/keys"),
         Json{{"oneTimePreKeys", Json::array()}, {"replaceOneTime", true}}, 200},
        {"log out oneself", POST, QStringLiteral("/api/auth/logout"), std::nullopt, 200},
    };
    // This session outlives the logout entry and is then the only one alice has left.
    const TestAccount aliceSpare = signInAgain(alice);
    for (const auto &attempt : attempts) {
        const auto reply = http().call(attempt.method, attempt.path, attempt.body, alice.token);
        EXPECT_EQ(reply.status, attempt.status) << attempt.name << ": " << reply.raw.toStdString();
        EXPECT_NE(reply.status, 401) << attempt.name;
    }
    // Signing in as bob with alice's key fails like any wrong password.
    EXPECT_EQ(http()
                  .call(POST, QStringLiteral("/api/auth/login"),
                        Json{{"username", "bob_1"},
                             {"authKey", b64(alice.authKey)},
                             {"device", {{"name", "Linux"}, {"platform", "linux"}}}})
                  .status,
              403);
    // Alice's sessions list holds only her own devices.
    const auto sessions = http().call(GET, QStringLiteral("/api/sessions"), std::nullopt, aliceSpare.token);
    ASSERT_EQ(sessions.body["sessions"].size(), 1u);
    EXPECT_EQ(sessions.body["sessions"][0]["id"], aliceSpare.deviceId);

    // Compared before bob confirms his address, since that step changes his profile.
    EXPECT_EQ(snapshot(bob), before);
    // Bob's own code still works for him.
    EXPECT_EQ(http()
                  .call(POST, QStringLiteral("/api/me/email/confirm"),
                        Json{{"challengeId", bobChallenge}, {"code", bobCode}}, bob.token)
                  .status,
              200);
}

} // namespace
} // namespace tazu::test
