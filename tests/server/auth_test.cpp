/*
 * Tests how accounts are made and signed in to, and how their sessions and email addresses are
 * handled. A client asks prelogin for the salt and iteration count, sends the resulting key to
 * login, and gets either a token or, when login codes are on, a challenge to confirm with a mailed
 * code. The tests read such codes through the control surface in place of a mailbox. Each sign-in
 * creates a device with its own token, and ending one session leaves the others valid. Refusals
 * are checked by status, and often by code and text too, since clients can tell them apart only by
 * these.
 */
#include "server/support/server_test.h"

#include "crypto/bytes.h"

namespace tazu::test {
namespace {

class AuthTest : public ServerTest {};

// The key is passed apart from the account so that a test can pair a name with a key that does not
// belong to it.
Json loginBody(const TestAccount &account, const QByteArray &authKey) {
    return {{"username", account.username.toStdString()},
            {"authKey", b64(authKey)},
            {"device", {{"name", "Linux"}, {"platform", "linux"}}}};
}

TEST_F(AuthTest, RegisterThenPreloginThenLoginMakesANewDevice) {
    // The capital letter matters: prelogin below asks for "alice_1" and must find this account,
    // while the profile must still show "Alice_1". Names are matched without regard to case but
    // kept as typed.
    const TestAccount alice = registerUser(QStringLiteral("Alice_1"));

    const auto prelogin = http().call(GET, QStringLiteral("/api/auth/prelogin?username=alice_1"));
    ASSERT_EQ(prelogin.status, 200);
    // The client can derive the same key again only from the very salt and iteration count used at
    // registration, so prelogin has to return them unchanged.
    EXPECT_EQ(prelogin.body["salt"], b64(alice.salt));
    EXPECT_EQ(prelogin.body["iterations"], 600000);
    EXPECT_EQ(prelogin.body["kdf"], "pbkdf2-sha256");

    const auto login = http().call(POST, QStringLiteral("/api/auth/login"), loginBody(alice, alice.authKey));
    ASSERT_EQ(login.status, 200) << login.raw.toStdString();
    EXPECT_EQ(login.body["me"]["user"]["username"], "Alice_1");
    EXPECT_EQ(login.body["me"]["user"]["identity"], b64(alice.identity));
    // Login codes have not been switched on for this account, so the right key alone yields a
    // token.
    EXPECT_FALSE(login.body.contains("codeRequired"));
    const QString token = QString::fromStdString(login.body["token"].get<std::string>());
    EXPECT_NE(token, alice.token);
    // The test of bad tokens below builds an unknown token of this same length, so the two must
    // change together.
    EXPECT_EQ(token.size(), 43);
    EXPECT_NE(deviceIdOf(token), alice.deviceId);
    // Both sessions stay valid.
    EXPECT_EQ(http().call(GET, QStringLiteral("/api/me"), std::nullopt, alice.token).status, 200);
    EXPECT_EQ(http().call(GET, QStringLiteral("/api/me"), std::nullopt, token).status, 200);
}

TEST_F(AuthTest, WrongKeyAndUnknownNameGetTheSameRefusal) {
    const TestAccount alice = registerUser(QStringLiteral("alice_1"));
    // The random key has the full 32 bytes, so it is refused for being wrong and not for being
    // malformed.
    const auto wrong = http().call(POST, QStringLiteral("/api/auth/login"), loginBody(alice, randomBytes(32)));
    // The ghost has a name nobody registered and a key that is valid for alice, which leaves the
    // name as the only reason to refuse.
    TestAccount ghost = alice;
    ghost.username = QStringLiteral("ghost_1");
    const auto unknown = http().call(POST, QStringLiteral("/api/auth/login"), loginBody(ghost, alice.authKey));
    EXPECT_EQ(wrong.status, 403);
    EXPECT_EQ(wrong.code(), "bad_credentials");
    EXPECT_EQ(unknown.status, wrong.status);
    // Whole bodies are compared, because any difference in code, text or fields would tell a
    // caller whether the name exists.
    EXPECT_EQ(unknown.body, wrong.body);
}

TEST_F(AuthTest, PreloginOfUnknownNamesIsStableAndLooksReal) {
    registerUser(QStringLiteral("alice_1"));
    // An unknown name gets a normal reply with a made-up salt. The salt has to be the same on
    // every request, whatever the case of the name, and differ between names; a salt that changed,
    // or one common to all unknown names, would give away that there is no account.
    const auto first = http().call(GET, QStringLiteral("/api/auth/prelogin?username=ghost_1"));
    const auto again = http().call(GET, QStringLiteral("/api/auth/prelogin?username=GHOST_1"));
    const auto other = http().call(GET, QStringLiteral("/api/auth/prelogin?username=ghost_2"));
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.body, again.body);
    EXPECT_NE(first.body["salt"], other.body["salt"]);
    // 16 bytes is also the salt length that this file's registrations send, so the length does not
    // set unknown names apart.
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(first.body["salt"].get<std::string>())).size(), 16);
    EXPECT_EQ(first.body["iterations"], 600000);
    EXPECT_EQ(first.body["kdf"], "pbkdf2-sha256");
    EXPECT_EQ(http().call(GET, QStringLiteral("/api/auth/prelogin")).status, 400);
}

TEST_F(AuthTest, RegistrationRefusals) {
    // Needed by the last case of the table, which asks for the same name in capitals.
    registerUser(QStringLiteral("taken_1"));
    // Each case spoils one thing in an otherwise valid registration, so the refusal can only come
    // from that change.
    struct Case {
        const char *name;
        std::function<void(Json &)> change;
        int status;
        std::string code;
        std::string message; // empty: not checked
    };
    // Where a limit is tested, the value lies one step past it: 4 characters where 5 are needed,
    // 33 where 32 are allowed, 31 key bytes for 32, and one byte over 64 KiB for the vault. An
    // identity is a version byte of 1 followed by 64 bytes, so one case has the right length with
    // version 2, and the other the right version with only 63 bytes after it. The iteration count
    // sent as text is refused, not converted.
    const std::vector<Case> cases = {
        {"short name", [](Json &b) { b["username"] = "abcd"; }, 400, "bad_request", "Имя — не короче 5 знаков"},
        {"long name", [](Json &b) { b["username"] = std::string(33, 'a'); }, 400, "bad_request",
         "Имя — не длиннее 32 знаков"},
        {"double underscore", [](Json &b) { b["username"] = "ab__cd"; }, 400, "bad_request",
         "Только латиница, цифры и «_», начинается с буквы"},
        {"digit first", [](Json &b) { b["username"] = "1abcd"; }, 400, "bad_request",
         "Только латиница, цифры и «_», начинается с буквы"},
        {"blank display name", [](Json &b) { b["displayName"] = "   "; }, 400, "bad_request", "Укажите имя"},
        {"long display name", [](Json &b) { b["displayName"] = std::string(65, 'x'); }, 400, "bad_request",
         "Имя — не длиннее 64 знаков"},
        {"short auth key", [](Json &b) { b["authKey"] = b64(randomBytes(31)); }, 400, "bad_request",
         "Неверный запрос: authKey"},
        {"short salt", [](Json &b) { b["kdfSalt"] = b64(randomBytes(15)); }, 400, "bad_request", ""},
        {"few iterations", [](Json &b) { b["kdfIterations"] = 1000; }, 400, "bad_request", ""},
        {"iterations as text", [](Json &b) { b["kdfIterations"] = "600000"; }, 400, "bad_request",
         "Неверный запрос: поле kdfIterations: ожидалось целое число"},
        {"identity of another version", [](Json &b) { b["identity"] = b64(QByteArray(1, '\x02') + randomBytes(64)); },
         400, "bad_request", ""},
        {"identity too short", [](Json &b) { b["identity"] = b64(QByteArray(1, '\x01') + randomBytes(63)); }, 400,
         "bad_request", ""},
        {"not base64", [](Json &b) { b["authKey"] = "***"; }, 400, "bad_request", ""},
        {"no device", [](Json &b) { b.erase("device"); }, 400, "bad_request", ""},
        {"empty device name", [](Json &b) { b["device"]["name"] = ""; }, 400, "bad_request", ""},
        {"vault too large", [](Json &b) { b["vault"] = b64(randomBytes(64 * 1024 + 1)); }, 400, "bad_request", ""},
        {"taken in another case", [](Json &b) { b["username"] = "TAKEN_1"; }, 409, "conflict", "Это имя уже занято"},
    };
    for (const auto &c : cases) {
        // Built anew for every case, because the change edits the body in place and would
        // otherwise carry over into the next one.
        Json body = registrationBody(QStringLiteral("fresh_1"), randomBytes(32), randomBytes(16), newIdentity());
        c.change(body);
        const auto reply = http().call(POST, QStringLiteral("/api/auth/register"), body);
        EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.raw.toStdString();
        EXPECT_EQ(reply.code(), c.code) << c.name;
        if (!c.message.empty()) {
            EXPECT_EQ(reply.message(), c.message) << c.name;
        }
    }
    // Nothing of the refused attempts was stored.
    const auto login = http().call(GET, QStringLiteral("/api/auth/prelogin?username=fresh_1"));
    const auto again = http().call(GET, QStringLiteral("/api/auth/prelogin?username=fresh_1"));
    EXPECT_EQ(login.body, again.body);
    // A refused attempt that had been stored would hold the name, and this registration would
    // answer 409 like the last case of the table. Its success shows that the name is still free.
    const auto ok =
        http().call(POST, QStringLiteral("/api/auth/register"),
                    registrationBody(QStringLiteral("fresh_1"), randomBytes(32), randomBytes(16), newIdentity()));
    EXPECT_EQ(ok.status, 200) << ok.raw.toStdString();
}

TEST_F(AuthTest, MalformedBodiesAreRefusedWithoutHarm) {
    const TestAccount alice = registerUser(QStringLiteral("alice_1"));
    struct Case {
        const char *name;
        QByteArray body;
        int status;
    };
    // The array and the number are valid JSON but not objects, and are refused all the same. The
    // last body is 4 MiB plus one byte of blanks; it is not valid JSON either, so 413 in place of
    // 400 shows that the size is judged before the content.
    const std::vector<Case> cases = {
        {"broken JSON", "{\"username\":", 400},
        {"an array", "[1,2]", 400},
        {"a number", "5", 400},
        {"over the size limit", QByteArray(4 * 1024 * 1024 + 1, ' '), 413},
    };
    for (const auto &c : cases) {
        // Sent as raw bytes, since a Json value could not hold the broken text.
        const auto reply = http().callRaw(POST, QStringLiteral("/api/auth/login"), c.body);
        EXPECT_EQ(reply.status, c.status) << c.name;
        // Even a request that could not be parsed is answered with a JSON object carrying a
        // message, so a client can read every refusal the same way.
        EXPECT_TRUE(reply.body.is_object()) << c.name;
        EXPECT_FALSE(reply.body.value("message", std::string()).empty()) << c.name;
    }
    const auto typed = http().call(PATCH, QStringLiteral("/api/me"), Json{{"bio", 5}}, alice.token);
    EXPECT_EQ(typed.status, 400);
    EXPECT_EQ(typed.message(), "Неверный запрос: поле bio: ожидалась строка");
    // A field that a profile change does not accept is refused, not skipped, even one that exists
    // on the user.
    const auto unknown = http().call(PATCH, QStringLiteral("/api/me"), Json{{"id", 2}}, alice.token);
    EXPECT_EQ(unknown.status, 400);
    // The bio is still empty, so the refused value left no trace in the profile.
    EXPECT_EQ(http().call(GET, QStringLiteral("/api/me"), std::nullopt, alice.token).body["user"]["bio"], "");
}

TEST_F(AuthTest, LoginCodeStepThroughTheControlSurface) {
    const TestAccount alice = registerUser(QStringLiteral("alice_1"));
    // Codes at sign-in need a confirmed address first.
    EXPECT_EQ(http().call(PATCH, QStringLiteral("/api/me"), Json{{"loginCodes", true}}, alice.token).status, 400);

    // The blanks around the address are part of the test: the code is then found under the bare
    // address, and the confirmed profile shows it without them.
    const auto bind =
        http().call(POST, QStringLiteral("/api/me/email"), Json{{"email", " alice@example.org "}}, alice.token);
    ASSERT_EQ(bind.status, 200) << bind.raw.toStdString();
    EXPECT_EQ(bind.body["emailHint"], "a***@example.org");
    const auto mailed = http().control(GET, QStringLiteral("/control/codes/last?email=alice@example.org"));
    ASSERT_EQ(mailed.status, 200);
    EXPECT_EQ(mailed.body["purpose"], "email");
    // The challenge ties a code to the request that caused it, so the code fetched here is the one
    // for this binding.
    EXPECT_EQ(mailed.body["challengeId"], bind.body["challengeId"]);
    const auto confirmed =
        http().call(POST, QStringLiteral("/api/me/email/confirm"),
                    Json{{"challengeId", bind.body["challengeId"]}, {"code", mailed.body["code"]}}, alice.token);
    ASSERT_EQ(confirmed.status, 200) << confirmed.raw.toStdString();
    EXPECT_EQ(confirmed.body["email"], "alice@example.org");
    EXPECT_EQ(confirmed.body["emailVerified"], true);
    // The same request was refused with 400 above; the confirmed address is what makes it pass
    // now.
    ASSERT_EQ(http().call(PATCH, QStringLiteral("/api/me"), Json{{"loginCodes", true}}, alice.token).status, 200);

    // The key is right, so the status is still 200, but the reply holds a challenge and no token.
    // A client has to look at "codeRequired" before it reads a token.
    const auto login = http().call(POST, QStringLiteral("/api/auth/login"), loginBody(alice, alice.authKey));
    ASSERT_EQ(login.status, 200);
    EXPECT_EQ(login.body["codeRequired"], true);
    EXPECT_EQ(login.body["emailHint"], "a***@example.org");
    EXPECT_FALSE(login.body.contains("token"));
    const Json challengeId = login.body["challengeId"];
    const auto code = http().control(GET, QStringLiteral("/control/codes/last?username=alice_1"));
    ASSERT_EQ(code.status, 200);
    EXPECT_EQ(code.body["purpose"], "login");
    EXPECT_EQ(code.body["challengeId"], challengeId);
    const std::string right = code.body["code"].get<std::string>();
    ASSERT_EQ(right.size(), 6u);
    // Picks a code sure to differ from the real one: normally "000000", and "000001" when the real
    // code happens to be "000000".
    const std::string wrong = right == "000000" ? "000001" : "000000";

    // No token is sent, as the account is not signed in yet; the challenge id alone links this
    // step to the login. One wrong code must leave the challenge usable, because the right code is
    // accepted straight after.
    const auto refused = http().call(POST, QStringLiteral("/api/auth/login/confirm"),
                                     Json{{"challengeId", challengeId}, {"code", wrong}});
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.code(), "bad_code");
    const auto accepted = http().call(POST, QStringLiteral("/api/auth/login/confirm"),
                                      Json{{"challengeId", challengeId}, {"code", right}});
    ASSERT_EQ(accepted.status, 200) << accepted.raw.toStdString();
    // A confirmed login returns the profile under "me", just as a login without a code does.
    EXPECT_EQ(accepted.body["me"]["loginCodes"], true);
    const QString token = QString::fromStdString(accepted.body["token"].get<std::string>());
    EXPECT_EQ(http().call(GET, QStringLiteral("/api/me"), std::nullopt, token).status, 200);
    // Single use.
    EXPECT_EQ(
        http()
            .call(POST, QStringLiteral("/api/auth/login/confirm"), Json{{"challengeId", challengeId}, {"code", right}})
            .status,
        400);
}

TEST_F(AuthTest, FiveWrongCodesUseUpAChallenge) {
    const TestAccount alice = registerUser(QStringLiteral("alice_1"));
    const auto bind = http().call(POST, QStringLiteral("/api/me/email"), Json{{"email", "a@b.cd"}}, alice.token);
    ASSERT_EQ(bind.status, 200);
    const std::string right = http().control(GET, QStringLiteral("/control/codes/last?email=a@b.cd")).body["code"];
    const std::string wrong = right == "111111" ? "222222" : "111111";
    // Each of the five wrong codes is refused in the same way, so the reply to the fifth does not
    // announce that the challenge is now used up.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(http()
                      .call(POST, QStringLiteral("/api/me/email/confirm"),
                            Json{{"challengeId", bind.body["challengeId"]}, {"code", wrong}}, alice.token)
                      .code(),
                  "bad_code");
    }
    // The sixth attempt has the right code and is still refused, which shows that the limit
    // belongs to the challenge and not to the code sent.
    const auto late = http().call(POST, QStringLiteral("/api/me/email/confirm"),
                                  Json{{"challengeId", bind.body["challengeId"]}, {"code", right}}, alice.token);
    EXPECT_EQ(late.status, 400);
    // The address must remain unconfirmed, or login codes could be switched on for it.
    EXPECT_EQ(http().call(GET, QStringLiteral("/api/me"), std::nullopt, alice.token).body["emailVerified"], false);
}

TEST_F(AuthTest, UnauthorizedOnlyForMissingBadOrRevokedTokens) {
    const TestAccount alice = registerUser(QStringLiteral("alice_1"));
    const TestAccount bob = registerUser(QStringLiteral("bob_1"));
    // Three further devices of alice are ended in three different ways. Each has a token of its
    // own, so her first session stays alive to end one of them and to serve as the valid case of
    // the table.
    const TestAccount loggedOut = signInAgain(alice);
    ASSERT_EQ(http().call(POST, QStringLiteral("/api/auth/logout"), std::nullopt, loggedOut.token).status, 200);
    const TestAccount ended = signInAgain(alice);
    ASSERT_EQ(
        http().call(DELETE, QStringLiteral("/api/sessions/%1").arg(ended.deviceId), std::nullopt, alice.token).status,
        200);
    const TestAccount revoked = signInAgain(alice);
    // The count of 1 confirms that the revocation hit this one device.
    ASSERT_EQ(http()
                  .control(POST, QStringLiteral("/control/sessions/revoke"), Json{{"deviceId", revoked.deviceId}})
                  .body["revoked"],
              1);

    struct Case {
        const char *name;
        QString token;
        int status;
    };
    // The bad tokens range from absent, through one of the wrong form and one of the right form
    // that was never issued, to three that did work once. The live token is there to show that the
    // request itself is sound and that only the token makes the difference.
    const std::vector<Case> cases = {
        {"no token", QString(), 401},
        {"garbage", QStringLiteral("garbage"), 401},
        {"unknown of the right form", QString(43, QLatin1Char('A')), 401},
        {"logged out", loggedOut.token, 401},
        {"session ended from another device", ended.token, 401},
        {"revoked through the control surface", revoked.token, 401},
        {"live", alice.token, 200},
    };
    for (const auto &c : cases) {
        const auto reply = http().call(GET, QStringLiteral("/api/me"), std::nullopt, c.token);
        EXPECT_EQ(reply.status, c.status) << c.name;
        if (c.status == 401) {
            EXPECT_EQ(reply.code(), "unauthorized") << c.name;
        }
    }
    // Refusals that are not about the token never use 401.
    EXPECT_EQ(http().call(POST, QStringLiteral("/api/auth/login"), loginBody(alice, randomBytes(32))).status, 403);
    // Bob's session exists, but to alice it answers 404 as if it did not. Her own token is valid,
    // so 401 would be wrong here.
    EXPECT_EQ(
        http().call(DELETE, QStringLiteral("/api/sessions/%1").arg(bob.deviceId), std::nullopt, alice.token).status,
        404);
    // Alice shares no chat with bob, so she may not take his bundles; again a refusal about
    // rights, not about the token.
    EXPECT_EQ(http()
                  .call(GET, QStringLiteral("/api/users/%1/bundles?devices=%2").arg(bob.userId).arg(bob.deviceId),
                        std::nullopt, alice.token)
                  .status,
              403);
    // The bad token of a sign-in request is ignored.
    EXPECT_EQ(
        http()
            .call(GET, QStringLiteral("/api/auth/prelogin?username=alice_1"), std::nullopt, QStringLiteral("garbage"))
            .status,
        200);
}

TEST_F(AuthTest, SessionsListAndEmailUniqueness) {
    const TestAccount alice = registerUser(QStringLiteral("alice_1"));
    const TestAccount second = signInAgain(alice);
    const TestAccount bob = registerUser(QStringLiteral("bob_1"));

    // Asked with the second token, because "current" marks the session that makes the request.
    // That session is also the newest one here, and it comes first in the list.
    const auto list = http().call(GET, QStringLiteral("/api/sessions"), std::nullopt, second.token);
    ASSERT_EQ(list.status, 200);
    ASSERT_EQ(list.body["sessions"].size(), 2u);
    EXPECT_EQ(list.body["sessions"][0]["id"], second.deviceId);
    EXPECT_EQ(list.body["sessions"][0]["current"], true);
    EXPECT_EQ(list.body["sessions"][1]["id"], alice.deviceId);
    EXPECT_EQ(list.body["sessions"][1]["current"], false);
    EXPECT_EQ(list.body["sessions"][1]["deviceName"], "Linux");
    EXPECT_EQ(list.body["sessions"][1]["platform"], "linux");

    // Bound in mixed case, while the code is looked up and bob's attempt is made in lower case.
    // Both must hit the same address, so addresses are compared without regard to case.
    const auto bind =
        http().call(POST, QStringLiteral("/api/me/email"), Json{{"email", "Same@Example.org"}}, alice.token);
    const std::string code =
        http().control(GET, QStringLiteral("/control/codes/last?email=same@example.org")).body["code"];
    ASSERT_EQ(http()
                  .call(POST, QStringLiteral("/api/me/email/confirm"),
                        Json{{"challengeId", bind.body["challengeId"]}, {"code", code}}, alice.token)
                  .status,
              200);
    // The address is already confirmed for alice, and bob is refused at the binding request
    // itself, before there is any code to confirm.
    const auto taken =
        http().call(POST, QStringLiteral("/api/me/email"), Json{{"email", "same@example.org"}}, bob.token);
    EXPECT_EQ(taken.status, 409);
    EXPECT_EQ(taken.message(), "Эта почта уже привязана к другому аккаунту");
    const auto malformed = http().call(POST, QStringLiteral("/api/me/email"), Json{{"email", "a@b"}}, bob.token);
    EXPECT_EQ(malformed.status, 400);
    EXPECT_EQ(malformed.message(), "Неверный адрес почты");

    const auto unbound = http().call(DELETE, QStringLiteral("/api/me/email"), std::nullopt, alice.token);
    ASSERT_EQ(unbound.status, 200);
    // Unbinding removes the field altogether and does not leave an empty string, so a client has
    // to allow for its absence.
    EXPECT_FALSE(unbound.body.contains("email"));
    EXPECT_EQ(unbound.body["emailVerified"], false);
    EXPECT_EQ(unbound.body["loginCodes"], false);
}

} // namespace
} // namespace tazu::test
