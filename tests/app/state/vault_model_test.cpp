// The vault model: sealed per-user blobs, and fetching, creating and
// replacing the account vault on the stand-in server.

#include "app/state/vault_model.h"

#include "app/support/client_world.h"

#include "app/data/session_store.h"
#include "app/prefs.h"
#include "app/state/e2e_model.h"
#include "crypto/bytes.h"
#include "crypto/crypto_exception.h"
#include "crypto/login_keys.h"
#include "crypto/prim.h"
#include "e2e/e2e_engine.h"
#include "protocol/api_error.h"
#include "protocol/vault_dto.h"
#include "support/run_sync.h"

#include <QSettings>

namespace tazu::test {
namespace {

// Fills in only the id and the name. The id matters here because sealBlob binds it: meOf(1) gives
// id 1 and "u1".
MeDto meOf(qint64 id) {
    MeDto me;
    me.user.id = id;
    me.user.username = QStringLiteral("u%1").arg(id);
    return me;
}

// Tests sealBlob and openBlob with no server and no sign-in: the constructor hands the client a
// vault key and user 1 directly.
class Blobs : public ::testing::Test {
protected:
    Blobs()
        : _client(std::make_unique<Prefs>(std::make_unique<QSettings>(_dir.filePath(QStringLiteral("s.ini")),
                                                                      QSettings::IniFormat)),
                  std::nullopt, std::make_unique<SharedSecureStore>(std::make_shared<FakeSecureStore>())) {
        _client.vault().setKey(_key);
        _client.setMe(meOf(1));
    }
    VaultModel &vault() { return _client.vault(); }

    // Declared before _client, whose initializer takes the settings path from it; members are
    // destroyed in reverse, so the folder also outlives the client.
    QTemporaryDir _dir;
    TazuClient _client;
    // A default initializer runs before the constructor body, so setKey() there gets the 32 bytes
    // although _key is declared last.
    const QByteArray _key = randomBytes(32);
};

TEST_F(Blobs, OpensOnlyForItsNameAndUser) {
    const Json document{{"v", 1}, {"pinned", {3, 4}}};
    const QByteArray sealed = vault().sealBlob(QStringLiteral("chats"), document);
    EXPECT_EQ(vault().openBlob(QStringLiteral("chats"), sealed), document);

    try {
        (void)vault().openBlob(QStringLiteral("stickers"), sealed);
        ADD_FAILURE() << "opened under another name";
    } catch (const TazuCryptoException &error) {
        EXPECT_EQ(error.message(), QString::fromUtf8(cryptoText::cannotDecrypt));
    }
    _client.setMe(meOf(2));
    EXPECT_THROW((void)vault().openBlob(QStringLiteral("chats"), sealed), TazuCryptoException);
    _client.setMe(meOf(1));
    vault().setKey(randomBytes(32));
    EXPECT_THROW((void)vault().openBlob(QStringLiteral("chats"), sealed), TazuCryptoException);
}

// The format other devices of the account read: a key from the vault key
// under the fixed label, the name and user bound as associated data.
TEST_F(Blobs, FormatIsPinned) {
    const QByteArray sealed = vault().sealBlob(QStringLiteral("stickers"), Json{{"v", 1}, {"items", Json::array()}});
    const QByteArray key = Prim::hkdf(_key, "tazu/user-blob/v1/stickers", "tazu/user-blob/v1");
    // A sealed blob is a 12-byte GCM nonce followed by ciphertext and tag; "stickers|1" is the
    // blob's name, a bar and the id from meOf(1).
    const QByteArray plain = Prim::aesGcmOpen(key, sealed.first(12), sealed.sliced(12), "stickers|1");
    // Compared byte for byte: compact JSON with keys in the order they were added. Sorted keys
    // would put items before v.
    EXPECT_EQ(plain, QByteArray(R"({"v":1,"items":[]})"));
}

TEST_F(Blobs, AnyJsonValueComesBackAndDamageIsRefused) {
    EXPECT_EQ(vault().openBlob(QStringLiteral("chats"), vault().sealBlob(QStringLiteral("chats"), Json::array())),
              Json::array());
    // Eleven bytes cannot even hold the 12-byte nonce, which is a FormatError and not a crypto
    // one.
    EXPECT_THROW((void)vault().openBlob(QStringLiteral("chats"), randomBytes(11)), FormatError);
    // Twenty bytes leave 8 after the nonce, fewer than GCM's 16-byte tag, so the text is
    // corruptData and not the cannotDecrypt of a blob that fails its check.
    try {
        (void)vault().openBlob(QStringLiteral("chats"), randomBytes(20));
        ADD_FAILURE();
    } catch (const TazuCryptoException &error) {
        EXPECT_EQ(error.message(), QString::fromUtf8(cryptoText::corruptData));
    }
}

TEST_F(Blobs, NoKeyNoBlob) {
    vault().clear();
    try {
        (void)vault().sealBlob(QStringLiteral("chats"), Json::object());
        ADD_FAILURE();
    } catch (const StateError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Нет ключа сейфа"));
    }
    try {
        (void)vault().account();
        ADD_FAILURE();
    } catch (const StateError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Сейф не открыт"));
    }
}

// Reads and overwrites the stored vault by plain HTTP with the account's token, past the client
// under test, as a second device would.
class VaultOnServer : public ClientWorld {
protected:
    struct Stored {
        qint64 version = 0;
        QByteArray blob;
    };
    Stored stored(const QString &token) {
        const Response reply = http().call(QStringLiteral("GET"), QStringLiteral("/api/vault"), std::nullopt, token);
        EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
        const VaultDto dto = VaultDto::fromJson(J::of(reply.body));
        return Stored{dto.version, dto.blob};
    }
    // `version` is the one the writer last saw, 0 when nothing is stored yet. The ASSERT leaves
    // only this helper, so the calling test runs on after a failure.
    void put(const QString &token, qint64 version, const QByteArray &blob) {
        const Response reply = http().call(QStringLiteral("PUT"), QStringLiteral("/api/vault"),
                                           Json{{"version", version}, {"blob", blob.toBase64().toStdString()}}, token);
        ASSERT_EQ(reply.status, 200) << reply.raw.toStdString();
    }
};

TEST_F(VaultOnServer, OldFormatIsReplacedUnderTheServersVersion) {
    ClientSlot &a = slot();
    TazuClient &client = registered(a, QStringLiteral("alice"));
    const SavedSession session = *runSync(client.sessionStore().load());
    const Stored before = stored(session.token);
    // Format byte 1 after the TVLT mark, then random bytes: load() must go by that byte, as there
    // is nothing here to decrypt.
    put(session.token, before.version, QByteArray("TVLT\x01") + randomBytes(40));

    // Copied now, because load() puts another vault in its place.
    const AccountVault old = client.vault().account();
    runSync(client.vault().load());
    const Stored after = stored(session.token);
    // The put above made it before + 1 and the client's upload before + 2: from 1, say, to 3.
    EXPECT_EQ(after.version, before.version + 2) << "the new vault went up as the old one's successor";
    const AccountVault fresh = AccountVault::open(after.blob, session.vaultKey);
    EXPECT_EQ(fresh.history(), client.vault().account().history());
    EXPECT_NE(fresh.history(), old.history());
    EXPECT_EQ(client.me()->user.identity, fresh.identity().publicIdentity().base64String())
        << "the new identity is published";

    // The vault frame then restarts the engine over the new keys.
    const std::shared_ptr<E2eEngine> engine = client.e2e().engine();
    runSync(client._onFrame(J::of(Json{{"t", "vault"}}), false));
    ASSERT_TRUE(client.e2e().engine());
    EXPECT_NE(client.e2e().engine(), engine);
    EXPECT_TRUE(client.e2e().ready());
    EXPECT_EQ(client.e2e().engine()->vault().history(), fresh.history());
}

TEST_F(VaultOnServer, UnchangedVaultKeepsTheEngineButStillNotifies) {
    ClientSlot &a = slot();
    TazuClient &client = registered(a, QStringLiteral("alice"));
    const std::shared_ptr<E2eEngine> engine = client.e2e().engine();
    int notified = 0;
    QObject::connect(&client.vault(), &VaultModel::changed, [&] { ++notified; });
    runSync(client._onFrame(J::of(Json{{"t", "vault"}}), false));
    EXPECT_EQ(client.e2e().engine(), engine);
    EXPECT_EQ(notified, 1);
}

TEST_F(VaultOnServer, ShortCurrentFormatBlobMeansSignInAgain) {
    ClientSlot &a = slot();
    TazuClient &client = registered(a, QStringLiteral("alice"));
    const SavedSession session = *runSync(client.sessionStore().load());
    // Format byte 2 with nothing behind it. Unlike byte 1 above, this one is not replaced: load()
    // ends in a 401.
    put(session.token, stored(session.token).version, QByteArray("TVLT\x02", 5));
    try {
        runSync(client.vault().load());
        ADD_FAILURE() << "opened";
    } catch (const ApiError &error) {
        EXPECT_EQ(error.status(), 401);
        EXPECT_EQ(error.code(), QStringLiteral("unauthorized"));
        EXPECT_EQ(error.message(), QStringLiteral("Сейф не открывается — войдите заново"));
    }
}

// Two devices of a new account make a vault at once: the one stored first wins.
TEST_F(VaultOnServer, CreationRaceTakesTheVaultStoredFirst) {
    const QByteArray salt = randomBytes(16);
    // The salt and the 100000 rounds must match those posted below, so that the client's login
    // derives the same vault key as the test.
    const LoginKeys keys = runSync(LoginKeys::derive(QStringLiteral("pw-of-carol"), salt, 100000));
    const Response made = http().call(
        QStringLiteral("POST"), QStringLiteral("/api/auth/register"),
        Json{{"username", "carol"},
             {"displayName", "Кэрол"},
             {"kdfSalt", salt.toBase64().toStdString()},
             {"kdfIterations", 100000},
             {"authKey", keys.authKey().toBase64().toStdString()},
             {"identity", (QByteArray(1, '\x01') + randomBytes(64)).toBase64().toStdString()},
             {"device", {{"name", "Linux"}, {"platform", "linux"}}}});
    ASSERT_EQ(made.status, 200) << made.raw.toStdString();
    const QString token = QString::fromStdString(made.body["token"].get<std::string>());

    // Holds one PUT for 1.5 s. The client's goes first and takes the delay, so the test's own gets
    // through at once.
    control(QStringLiteral("/control/delay"), Json{{"method", "PUT"}, {"path", "/api/vault"}, {"ms", 1500}, {"count", 1}});
    ClientSlot &a = slot();
    TazuClient &client = open(a);
    bool done = false;
    // Everything comes in as a parameter, not a capture: the lambda object is gone after this
    // statement while the coroutine still runs. `finished` is set on failure too, so the wait
    // below ends and the checks report it.
    [](TazuClient &c, QString server, bool &finished) -> QCoro::Task<void> {
        try {
            (void)co_await c.login(server, QStringLiteral("carol"), QStringLiteral("pw-of-carol"));
        } catch (...) {
        }
        finished = true;
    }(client, url(), done);
    // Once the client found no vault its own PUT is on the way, and held.
    ASSERT_TRUE(spinUntil([&] { return count(log(), QStringLiteral("GET"), QStringLiteral("/api/vault")) == 1; }));
    // Time for the client to send its PUT after that GET, well inside the 1.5 s hold.
    spinFor(300);
    const AccountVault first = AccountVault::generate();
    // Version 0 says that no vault is stored yet. The client's held PUT then comes too late.
    put(token, 0, first.seal(keys.vaultKey()));
    ASSERT_TRUE(spinUntil([&] { return done; }));

    ASSERT_TRUE(client.vault().isOpen());
    EXPECT_EQ(client.vault().account().history(), first.history());
    EXPECT_EQ(client.me()->user.identity, first.identity().publicIdentity().base64String());
    EXPECT_TRUE(client.e2e().ready());
    // The test's PUT and the client's losing one: the client took over the stored vault with no
    // further upload.
    EXPECT_EQ(count(log(), QStringLiteral("PUT"), QStringLiteral("/api/vault")), 2);
}

} // namespace
} // namespace tazu::test
