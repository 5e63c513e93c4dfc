/*
 * Exercises the control routes that change how a running server behaves, and the options it reads
 * at start. Rules, clock shifts, releases and purges are set through http().control, and their
 * effect is then observed as an ordinary client over REST or a socket. The retention and relay
 * tests go further: they stop the server, change a file or the database, and start it again with
 * other options. Accounts made before such a restart stay usable after it, which those tests rely
 * on.
 */
#include "server/support/conversation_test.h"

#include "crypto/bytes.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace tazu::test {
namespace {

// Adds nothing to its base; it gives these tests a suite name of their own.
class ContentControlTest : public ConversationTest {};

TEST_F(ContentControlTest, FrameRulesDropOrHoldFramesUntilReset) {
    const TestAccount alice = registered(QStringLiteral("alice_1"));
    const TestAccount bob = registered(QStringLiteral("bob_1"));
    const qint64 chat = directChat(alice, bob);
    auto a1 = connect(alice);
    auto b1 = connect(bob);
    // With count 1 the rule is used up by one matching frame: the first message to bob is dropped
    // and the second gets through.
    ASSERT_EQ(http()
                  .control(POST, QStringLiteral("/control/frames"),
                           Json{{"t", "message"}, {"userId", bob.userId}, {"mode", "drop"}, {"count", 1}})
                  .status,
              200);
    // Only the pushed frame is lost. The send itself still succeeds and returns an id.
    const qint64 dropped = sendOk(alice, chat, {bob.deviceId});
    EXPECT_TRUE(a1->next("message").has_value()) << "other users are not concerned";
    const qint64 passed = sendOk(alice, chat, {bob.deviceId});
    const auto frame = b1->next("message");
    ASSERT_TRUE(frame.has_value());
    // The first frame bob sees must be that of the second message. Getting the id of the first
    // would mean the rule had not applied.
    EXPECT_EQ((*frame)["m"]["id"], passed);
    EXPECT_NE(passed, dropped);

    // This rule selects by device instead of by user and holds frames back for 400 ms instead of
    // dropping them.
    ASSERT_EQ(http()
                  .control(POST, QStringLiteral("/control/frames"),
                           Json{{"t", "message"}, {"deviceId", bob.deviceId}, {"mode", "delay"}, {"ms", 400}})
                  .status,
              200);
    // Started before the send, so the measured time includes the whole hold.
    QElapsedTimer held;
    held.start();
    sendOk(alice, chat, {bob.deviceId});
    // sendOk has returned by now, so the answer was not held. 250 ms of silence lies well inside
    // the 400 ms hold.
    EXPECT_TRUE(b1->quiet("message", 250)) << "the REST answer comes first";
    EXPECT_TRUE(b1->next("message").has_value());
    // 390 instead of 400 leaves 10 ms for rounding between the timers of the two processes.
    EXPECT_GE(held.elapsed(), 390);

    ASSERT_EQ(http().control(POST, QStringLiteral("/control/reset")).status, 200);
    sendOk(alice, chat, {bob.deviceId});
    // The wait of 200 ms is shorter than the 400 ms hold, so a delay rule that survived the reset
    // would fail here.
    EXPECT_TRUE(b1->next("message", 200).has_value());
    EXPECT_EQ(http().control(POST, QStringLiteral("/control/frames"), Json{{"t", "message"}, {"mode", "x"}}).status,
              400);
}

TEST_F(ContentControlTest, TheHelloClockCanBeShifted) {
    const TestAccount alice = registered(QStringLiteral("alice_1"));
    ASSERT_EQ(
        http().control(POST, QStringLiteral("/control/clock"), Json{{"helloNowOffsetMs", 120000}}).status, 200);
    // Opened by hand because the test needs the hello frame itself, which auth returns.
    TestSocket socket;
    ASSERT_TRUE(socket.open(port()));
    const auto hello = socket.auth(alice.token);
    ASSERT_TRUE(hello.has_value());
    // The shifted time minus the local clock should be 120000 ms. The 5000 ms of tolerance cover
    // the time between the server's stamp and this reading.
    EXPECT_NEAR(static_cast<double>((*hello)["now"].get<qint64>() - QDateTime::currentMSecsSinceEpoch()), 120000, 5000);
    ASSERT_EQ(http().control(POST, QStringLiteral("/control/reset")).status, 200);
    // The time is sent in answer to auth, so seeing the effect of the reset takes a new
    // connection.
    TestSocket again;
    ASSERT_TRUE(again.open(port()));
    EXPECT_NEAR(
        static_cast<double>((*again.auth(alice.token))["now"].get<qint64>() - QDateTime::currentMSecsSinceEpoch()), 0,
        5000);
}

TEST_F(ContentControlTest, ReleasesArePublishedAnnouncedAndWithdrawn) {
    const TestAccount alice = registered(QStringLiteral("alice_1"));
    const TestAccount bob = registered(QStringLiteral("bob_1"));
    EXPECT_EQ(http().call(GET, QStringLiteral("/releases/version.json")).status, 404);
    auto a1 = connect(alice);
    auto b1 = connect(bob);
    // Connected but never authenticated. It must neither count in "sent" nor receive the release
    // frame.
    TestSocket anonymous;
    ASSERT_TRUE(anonymous.open(port()));

    // The double space and the closing newline are deliberate test data: parsing the manifest and
    // writing it out again would lose them, and the byte comparison below would fail.
    const QByteArray manifest = "{\"app\":\"tazu\",  \"version\":\"0.40.0\"}\n";
    // The manifest travels encoded, the signature as plain text. Its leading space and newline
    // must come back untouched as well.
    const auto sent =
        http().control(POST, QStringLiteral("/control/release"),
                       Json{{"version", "0.40.0"}, {"manifest", b64(manifest)}, {"signature", " c2ln\n"}});
    ASSERT_EQ(sent.status, 200);
    // Two signed-in sockets, alice's and bob's, make 2.
    EXPECT_EQ(sent.body, (Json{{"sent", 2}}));
    for (auto *socket : {a1.get(), b1.get()}) {
        EXPECT_EQ(socket->next("release"), (Json{{"t", "release"}, {"version", "0.40.0"}}));
    }
    EXPECT_TRUE(anonymous.quiet("release", 0));

    const auto file = http().call(GET, QStringLiteral("/releases/version.json"));
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.raw, manifest) << "byte for byte";
    EXPECT_EQ(http().call(GET, QStringLiteral("/releases/version.json.sig")).raw, " c2ln\n");
    // Withdrawing removes the manifest and its signature together.
    ASSERT_EQ(http().control(DELETE, QStringLiteral("/control/releases")).status, 200);
    EXPECT_EQ(http().call(GET, QStringLiteral("/releases/version.json")).status, 404);
    EXPECT_EQ(http().call(GET, QStringLiteral("/releases/version.json.sig")).status, 404);
    EXPECT_EQ(http().call(GET, QStringLiteral("/releases/../tazu.sqlite")).status, 404);
}

TEST_F(ContentControlTest, PurgesAndTheDevicesView) {
    const TestAccount alice = registered(QStringLiteral("alice_1"));
    const TestAccount bob = registered(QStringLiteral("bob_1"));
    // Bob ends up with three devices in different states: one with keys, this one signed in
    // without registering keys, and one that was registered and then logged out.
    const TestAccount bobBare = signInAgain(bob);
    const TestAccount bobGone = registeredAgain(bob);
    // Three one-time keys are uploaded, which the devices view reports as oneTimeLeft 3.
    uploadKeys(bob, 2, {1, 2, 3});
    ASSERT_EQ(call(POST, QStringLiteral("/api/auth/logout"), bobGone).status, 200);
    const qint64 chat = directChat(alice, bob);
    const auto stored = http().upload(QStringLiteral("/api/media?chatId=%1").arg(chat), randomBytes(100), alice.token);
    const QString id = QString::fromStdString(stored.body["id"].get<std::string>());
    // This connection serves two checks: it would receive a media_deleted frame, and it makes
    // bob's first device the one that is online.
    auto b1 = connect(bob);

    ASSERT_EQ(http().control(POST, QStringLiteral("/control/media/%1/purge").arg(id)).status, 200);
    // A purged file answers 410, so a client can tell it from an id that never existed, which
    // gives 404.
    EXPECT_EQ(call(GET, QStringLiteral("/api/media/%1").arg(id), bob).status, 410);
    // A purge through the control route is silent; clients learn of it when they ask for the file.
    EXPECT_TRUE(b1->quiet("media_deleted"));
    EXPECT_EQ(http().control(POST, QStringLiteral("/control/media/%1/purge").arg(QString(32, QLatin1Char('c')))).status,
              404);
    EXPECT_EQ(http().control(POST, QStringLiteral("/control/retention/run")).body, (Json{{"purged", 0}}))
        << "retention is off";

    const auto view = http().control(GET, QStringLiteral("/control/users/%1/devices").arg(bob.userId));
    ASSERT_EQ(view.status, 200);
    // The logged-out device stays in the list as revoked, and it no longer counts as registered
    // although it once was.
    EXPECT_EQ(
        view.body["devices"],
        (Json{{{"id", bob.deviceId}, {"registered", true}, {"oneTimeLeft", 3}, {"online", true}, {"revoked", false}},
              {{"id", bobBare.deviceId},
               {"registered", false},
               {"oneTimeLeft", 0},
               {"online", false},
               {"revoked", false}},
              {{"id", bobGone.deviceId},
               {"registered", false},
               {"oneTimeLeft", 0},
               {"online", false},
               {"revoked", true}}}));
    EXPECT_EQ(http().control(GET, QStringLiteral("/control/users/999999/devices")).status, 404);
}

// Four files differ in one or more of the conditions for removal: "twice" is old and held by two
// devices, "once" is old but held by one, "fresh" is held by two but new, and "avatar" is public.
// Just "twice" may go.
TEST_F(ContentControlTest, RetentionTakesOldChatFilesOnlyOnceTwoDevicesHoldThem) {
    const TestAccount alice = registered(QStringLiteral("alice_1"));
    const TestAccount bob = registered(QStringLiteral("bob_1"));
    const TestAccount bobLaptop = registeredAgain(bob);
    const qint64 chat = directChat(alice, bob);
    // Keeps the id for URLs beside the record a device posts to say that it holds the file.
    struct File {
        QString id;
        Json copy;
    };
    // Uploads 1000 random bytes as alice and builds the matching record. The hash is the hex
    // SHA-256 of the very bytes sent, and the size has to agree with them.
    const auto store = [&](const QString &query) {
        const QByteArray bytes = randomBytes(1000);
        const auto reply = http().upload(QStringLiteral("/api/media?") + query, bytes, alice.token);
        const std::string id = reply.body.value("id", std::string());
        return File{QString::fromStdString(id),
                    {{"id", id},
                     {"hash", QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString()},
                     {"size", 1000}}};
    };
    const File twice = store(QStringLiteral("chatId=%1").arg(chat));
    const File once = store(QStringLiteral("chatId=%1").arg(chat));
    const File fresh = store(QStringLiteral("chatId=%1").arg(chat));
    const File avatar = store(QStringLiteral("public=1"));
    const QString replicas = QStringLiteral("/api/media/replicas");
    ASSERT_EQ(call(POST, replicas, bob, Json{{"copies", {twice.copy, once.copy, fresh.copy}}}).status, 200);
    // The laptop leaves out "once", which therefore stays at one holder.
    ASSERT_EQ(call(POST, replicas, bobLaptop, Json{{"copies", {twice.copy, fresh.copy}}}).status, 200);

    // Three days pass for all but the fresh file.
    stopServer();
    {
        // The inner block ends the lifetime of the handle and the query before removeDatabase is
        // called; Qt requires that no object still uses a connection being removed.
        auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("ageing"));
        db.setDatabaseName(_dir.filePath(QStringLiteral("data/tazu.sqlite")));
        ASSERT_TRUE(db.open());
        QSqlQuery age(db);
        // Files are aged by moving created_at back 3 * 24 * 3600 * 1000 = 259200000 ms. With a
        // retention of one day they are then two days overdue, "fresh" excepted.
        ASSERT_TRUE(age.prepare(QStringLiteral("UPDATE media SET created_at = created_at - ? WHERE id <> ?")));
        age.addBindValue(3LL * 24 * 3600 * 1000);
        age.addBindValue(fresh.id);
        ASSERT_TRUE(age.exec());
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("ageing"));
    startServer({QStringLiteral("--media-retention-days"), QStringLiteral("1")});

    EXPECT_EQ(http().control(POST, QStringLiteral("/control/retention/run")).body, (Json{{"purged", 1}}));
    EXPECT_EQ(call(GET, QStringLiteral("/api/media/%1").arg(twice.id), bob).status, 410);
    for (const File *kept : {&once, &fresh, &avatar}) {
        EXPECT_EQ(call(GET, QStringLiteral("/api/media/%1").arg(kept->id), bob).status, 200);
    }
    // A second run finds nothing: the file already purged is not counted again.
    EXPECT_EQ(http().control(POST, QStringLiteral("/control/retention/run")).body, (Json{{"purged", 0}}));
}

TEST_F(ContentControlTest, CallRelaysComeFromTheirFile) {
    const TestAccount alice = registered(QStringLiteral("alice_1"));
    // Without a relay file the list is empty, not an error, but a token is still needed.
    EXPECT_EQ(call(GET, QStringLiteral("/api/calls/turn"), alice).body, (Json{{"iceServers", Json::array()}}));
    EXPECT_EQ(http().call(GET, QStringLiteral("/api/calls/turn")).status, 401);

    // "urls" may be a list or a single string, and the credentials may be absent. Both forms have
    // to come back exactly as written.
    const Json servers = Json::array({{{"urls", {"turn:127.0.0.1:3478"}}, {"username", "u"}, {"credential", "p"}},
                                      {{"urls", "stun:127.0.0.1:3478"}}});
    const QString path = _dir.filePath(QStringLiteral("ice.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(servers.dump()));
    file.close();
    stopServer();
    startServer({QStringLiteral("--turn-json"), path, QStringLiteral("--media-retention-days"), QStringLiteral("30")});
    EXPECT_EQ(call(GET, QStringLiteral("/api/calls/turn"), alice).body, (Json{{"iceServers", servers}}));
    EXPECT_EQ(call(GET, QStringLiteral("/api/media/usage"), alice).body["retentionDays"], 30);

    // Three ways to be wrong: not an array, "urls" of the wrong type, and an unknown key.
    for (const QByteArray &bad :
         {QByteArray("{}"), QByteArray("[{\"urls\": 5}]"), QByteArray("[{\"urls\": \"x\", \"y\": 1}]")}) {
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bad);
        file.close();
        QString errors;
        // The fixture's server is still running, so this process gets a data directory of its own.
        // It must refuse the relay file and exit with 1 instead of starting.
        EXPECT_EQ(DevServerProcess::runToExit({QStringLiteral("--data"), _dir.filePath(QStringLiteral("other")),
                                               QStringLiteral("--turn-json"), path},
                                              &errors),
                  1)
            << bad.toStdString();
    }
}

} // namespace
} // namespace tazu::test
