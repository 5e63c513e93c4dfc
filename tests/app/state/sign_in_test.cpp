// Registration, restore, the e-mailed code step and the sign-in parameters,
// with headless clients against the stand-in server.

#include "app/support/client_world.h"

#include "app/data/account_book.h"
#include "app/data/session_store.h"
#include "app/net/test_https_server.h"
#include "app/prefs.h"
#include "app/state/e2e_model.h"
#include "app/state/vault_model.h"
#include "crypto/account_vault.h"
#include "crypto/prim.h"
#include "protocol/api_error.h"
#include "protocol/vault_dto.h"
#include "support/run_sync.h"
#include "support/test_certs.h"

#include <QSettings>

namespace tazu::test {
namespace {

using SignIn = ClientWorld;

// Runs the task to its end and hands an ApiError back as a value, so a test can go on to check the
// client's state after a refusal. An empty result means the task succeeded; an exception of
// another type passes through and fails the test. The task is moved, because it has one owner.
std::optional<ApiError> apiErrorOf(QCoro::Task<void> task) {
    try {
        runSync(std::move(task));
    } catch (const ApiError &error) {
        return error;
    }
    return std::nullopt;
}

TEST_F(SignIn, RegisterEndsSignedInWithVaultOnServerAndEngineReady) {
    ClientSlot &a = slot();
    TazuClient &client = registered(a, QStringLiteral("alice"));

    EXPECT_EQ(client.status(), AuthStatus::loggedIn);
    ASSERT_TRUE(client.me());
    EXPECT_EQ(client.me()->user.username, QStringLiteral("alice"));
    EXPECT_TRUE(client.e2e().ready());
    EXPECT_EQ(client.connection(), RealtimeState::online) << "the socket came up";

    // The server holds the vault this device opened, sealed with the saved key.
    const std::optional<SavedSession> saved = runSync(client.sessionStore().load());
    ASSERT_TRUE(saved);
    const Response vault = http().call(QStringLiteral("GET"), QStringLiteral("/api/vault"), std::nullopt, saved->token);
    ASSERT_EQ(vault.status, 200);
    // The blob opens only with the key that sealed it, so this step ties the key saved on the
    // device to the vault on the server.
    const AccountVault stored =
        AccountVault::open(VaultDto::fromJson(J::of(vault.body)).blob, saved->vaultKey);
    EXPECT_EQ(stored.history(), client.vault().account().history());
    // The identity in the user's profile must be the public half of the one inside the vault.
    EXPECT_EQ(client.me()->user.identity, stored.identity().publicIdentity().base64String());

    // The device state is sealed: base64 of at least nonce and tag, never JSON.
    const std::optional<QString> state = client.prefs().deviceState(client.me()->user.id);
    ASSERT_TRUE(state);
    // Needed beside the length check: QByteArray::fromBase64 by default skips characters that are
    // not base64, so plain JSON would also decode to some bytes.
    EXPECT_FALSE(state->startsWith(QLatin1Char('{')));
    EXPECT_GE(QByteArray::fromBase64(state->toLatin1()).size(), Prim::nonceSize + Prim::tagSize);

    const QList<SavedSession> accounts = runSync(client.accountBook().list());
    ASSERT_EQ(accounts.size(), 1);
    EXPECT_EQ(accounts[0].userId, client.me()->user.id);
}

TEST_F(SignIn, RestartRestoresSignedInBeforeTheProfileAnswers) {
    ClientSlot &a = slot();
    const qint64 userId = registered(a, QStringLiteral("alice")).me()->user.id;
    // Read before close(), as the client that gives access to it is shut down there.
    const std::optional<QString> state = a.client->prefs().deviceState(userId);
    close(a);

    // Holds the first profile request for 1500 ms, which opens a window between the restored
    // session and the profile's answer. It must be set before open(), because the restore begins
    // there.
    control(QStringLiteral("/control/delay"),
            Json{{"method", "GET"}, {"path", "/api/me"}, {"ms", 1500}, {"count", 1}});
    TazuClient &client = open(a, true);
    // Starting is the state before the restore has decided anything; the first status after it is
    // the one under test.
    ASSERT_TRUE(spinUntil([&] { return client.status() != AuthStatus::starting; }));
    EXPECT_EQ(client.status(), AuthStatus::loggedIn);
    ASSERT_TRUE(client.me());
    EXPECT_EQ(client.me()->user.id, userId);
    EXPECT_EQ(client.me()->user.displayName, QStringLiteral("alice")) << "the stand-in until the profile comes";
    // Still inside the hold: the client counts as signed in from its saved data, while the engine
    // becomes ready only later.
    EXPECT_FALSE(client.e2e().ready());

    ASSERT_TRUE(spinUntil([&] { return client.e2e().ready(); }));
    EXPECT_EQ(client.status(), AuthStatus::loggedIn);
    EXPECT_FALSE(client.lastError());
    // Same device state: the engine came back as the same device.
    EXPECT_TRUE(client.prefs().deviceState(userId));
    EXPECT_EQ(client.prefs().deviceState(userId)->size(), state->size());
}

TEST_F(SignIn, RevokedTokenDuringRestoreSignsOutAndForgetsTheAccount) {
    ClientSlot &a = slot();
    const qint64 userId = registered(a, QStringLiteral("alice")).me()->user.id;
    close(a);
    // The session is revoked while the client is closed, so it still has its saved token and
    // learns of the revocation only when the restore uses it.
    control(QStringLiteral("/control/sessions/revoke"), Json{{"userId", userId}});

    TazuClient &client = open(a, true);
    // The status alone is not enough: busy() must also fall to 0, so that work still under way has
    // ended before the stores are read below.
    ASSERT_TRUE(spinUntil([&] {
        return client.status() == AuthStatus::loggedOut && client.busy() == 0;
    }));
    // A further moment shows that the signed-out state lasts and nothing signs the client in
    // again.
    spinFor(200);
    EXPECT_EQ(client.status(), AuthStatus::loggedOut);
    // Both places must be cleared, the list of accounts and the current session; an entry left in
    // either would still name the account.
    EXPECT_TRUE(runSync(client.accountBook().list()).isEmpty());
    EXPECT_FALSE(runSync(client.sessionStore().load()));
    EXPECT_FALSE(client.me());
}

TEST_F(SignIn, EmailedCodeStepThroughTheControlSurface) {
    ClientSlot &a = slot();
    TazuClient &first = registered(a, QStringLiteral("alice"));
    // The first device's token lets the test call the account routes directly as Alice.
    const QString token = runSync(first.sessionStore().load())->token;
    // Bind an address and switch login codes on, as the settings screen does.
    const Response bind = http().call(QStringLiteral("POST"), QStringLiteral("/api/me/email"),
                                      Json{{"email", "alice@example.org"}}, token);
    ASSERT_EQ(bind.status, 200) << bind.raw.toStdString();
    // The control surface hands out the latest code for a user, so no mail has to be read. The
    // challenge id and the code are taken from the same reply and belong together.
    const Response code = http().control(QStringLiteral("GET"), QStringLiteral("/control/codes/last?username=alice"));
    ASSERT_EQ(code.status, 200);
    ASSERT_EQ(http().call(QStringLiteral("POST"), QStringLiteral("/api/me/email/confirm"),
                          Json{{"challengeId", code.body["challengeId"]}, {"code", code.body["code"]}}, token)
                  .status,
              200);
    // Login codes are switched on only after the address is confirmed, as the code needs somewhere
    // to go.
    ASSERT_EQ(http().call(QStringLiteral("PATCH"), QStringLiteral("/api/me"), Json{{"loginCodes", true}}, token).status,
              200);

    // A second slot acts as another device with no saved session, so its start ends signed out and
    // it has to log in.
    ClientSlot &b = slot();
    TazuClient &client = open(b, true);
    ASSERT_TRUE(spinUntil([&] { return client.status() == AuthStatus::loggedOut; }));
    int notified = 0;
    // Connected after the start has settled, so the count covers the login alone. The status stays
    // signed out throughout, so it is the pending code that the signal announces.
    QObject::connect(&client, &TazuClient::changed, [&] { ++notified; });
    // The name is given with a leading @ and still finds the account registered as alice. The
    // login does not finish here; it returns the pending step, which confirmLoginCode completes.
    const std::optional<PendingCode> pending =
        runSync(client.login(url(), QStringLiteral("@alice"), QStringLiteral("alice-password")));
    ASSERT_TRUE(pending);
    EXPECT_EQ(client.status(), AuthStatus::loggedOut);
    EXPECT_GT(notified, 0);
    EXPECT_TRUE(client.pendingCode());

    const std::optional<ApiError> wrong = apiErrorOf(client.confirmLoginCode(QStringLiteral("000000")));
    ASSERT_TRUE(wrong);
    EXPECT_TRUE(client.pendingCode()) << "a refused code keeps the step";
    EXPECT_EQ(client.status(), AuthStatus::loggedOut);

    const Response sent = http().control(QStringLiteral("GET"), QStringLiteral("/control/codes/last?username=alice"));
    ASSERT_EQ(sent.status, 200);
    // The refused attempt did not start a new challenge: the latest code still belongs to the step
    // that login returned.
    EXPECT_EQ(QString::fromStdString(sent.body["challengeId"].get<std::string>()), pending->challengeId);
    runSync(client.confirmLoginCode(QString::fromStdString(sent.body["code"].get<std::string>())));
    EXPECT_FALSE(client.pendingCode());
    EXPECT_EQ(client.status(), AuthStatus::loggedIn);
    EXPECT_TRUE(client.e2e().ready());
    // Equal histories show that the second device opened the existing vault instead of making a
    // new one.
    EXPECT_EQ(client.vault().account().history(), first.vault().account().history()) << "the same account vault";
}

TEST_F(SignIn, CancelledCodeStepIsCleared) {
    ClientSlot &a = slot();
    TazuClient &client = open(a);
    client.cancelPendingCode();
    EXPECT_FALSE(client.pendingCode());
}

// A server asking for one PBKDF2 round would learn a cheaply crackable key:
// refused before the password is touched or anything is sent.
TEST(SignInParameters, WeakPreloginIsRefusedBeforeAnyDerivation) {
    // The client below is given this authority's certificate, so the TLS connection succeeds and
    // the refusal has to come from the parameters.
    TestCa ca;
    TestHttpsServer server(ca.issueServer());
    server.setHandler([](const TestRequest &request, const TestResponder &respond) {
        if (request.path == QLatin1String("/api/auth/prelogin")) {
            // The salt is well-formed base64 of 16 bytes, which leaves the single iteration as the
            // value to object to.
            respond.respond(200, jsonText(Json{{"kdf", "pbkdf2-sha256"},
                                               {"iterations", 1},
                                               {"salt", QByteArray(16, 'x').toBase64().toStdString()}}));
        } else {
            // Any further step of the login would get this error and also show up in the list of
            // requests checked below.
            respond.respond(500, "{}");
        }
    });
    // Declared before the settings and the client, so it is destroyed after them: the settings
    // file lies in this directory.
    QTemporaryDir dir;
    auto prefs = std::make_unique<Prefs>(
        std::make_unique<QSettings>(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat));
    TazuClient client(std::move(prefs), ca.certificatePem(),
                      std::make_unique<SharedSecureStore>(std::make_shared<FakeSecureStore>()));
    std::optional<ApiError> refused;
    try {
        runSync(client.login(server.baseUrl().toString(), QStringLiteral("alice"), QStringLiteral("secret")));
    } catch (const ApiError &error) {
        refused = error;
    }
    ASSERT_TRUE(refused);
    // The code tells the client's own refusal apart from the 500 that a later request would have
    // met.
    EXPECT_EQ(refused->code(), QStringLiteral("bad_response"));
    // One request in all means the client stopped right after reading the parameters and sent
    // nothing derived from the password.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].path, QStringLiteral("/api/auth/prelogin"));
    EXPECT_EQ(server.requests()[0].query.queryItemValue(QStringLiteral("username")), QStringLiteral("alice"));
    // This client never ran a restore, so it is still in its first state, and the refused login
    // has not moved it.
    EXPECT_EQ(client.status(), AuthStatus::starting);
}

} // namespace
} // namespace tazu::test
