/*
 * Tests the commands reserved for the server's owner: the memory figures and the clear that
 * removes stored chat files of a period. A clear goes through three requests: a preview counts the
 * files and hands out a token, a confirmation trades the token for a job, and the job is polled
 * until it reports that it is done. The tests upload files of known sizes and compare the reported
 * counts and bytes with them. In each test the account registered first acts as the owner.
 */
#include "server/support/conversation_test.h"

#include "crypto/bytes.h"
#include "protocol/media_id.h"

#include <QCryptographicHash>
#include <QDateTime>

namespace tazu::test {
namespace {

class AdminTest : public ConversationTest {
protected:
    // Uploads bytes and returns the id of the stored file. The query decides what kind of file it
    // is: "chatId=N" ties it to a chat, "public=1" makes it public, and only the first kind is
    // taken by a clear. A refused upload is recorded as a failure, but the caller still goes on,
    // with an empty id if the reply has none.
    QString store(const TestAccount &as, const QString &query, const QByteArray &bytes) {
        const auto reply = http().upload(QStringLiteral("/api/media?") + query, bytes, as.token);
        EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
        return QString::fromStdString(reply.body.value("id", std::string()));
    }
};

TEST_F(AdminTest, OnlyTheOwnerRunsOwnerCommands) {
    const TestAccount owner = registered(QStringLiteral("owner_1"));
    const TestAccount bob = registered(QStringLiteral("bob_1"));
    const std::vector<std::pair<QString, QString>> commands = {
        {GET, QStringLiteral("/api/admin/memory")},
        {POST, QStringLiteral("/api/admin/clear/preview")},
        {POST, QStringLiteral("/api/admin/clear/confirm")},
        {GET, QStringLiteral("/api/admin/clear/0123")},
    };
    for (const auto &[method, path] : commands) {
        // One body serves all four commands, with the period for the preview and a token for the
        // confirmation. The token and the job id are made up, yet bob gets 403 and not the 404 an
        // owner gets for unknown ones, so ownership is decided before the arguments.
        const auto reply = call(method, path, bob, Json{{"from", 0}, {"until", 1}, {"token", "x"}});
        EXPECT_EQ(reply.status, 403) << path.toStdString();
        EXPECT_EQ(reply.message(), "Команда доступна только владельцу сервера") << path.toStdString();
    }
    EXPECT_EQ(call(GET, QStringLiteral("/api/admin/memory"), owner).status, 200);
    // The owner can be changed from the control surface.
    ASSERT_EQ(http().control(POST, QStringLiteral("/control/owner"), Json{{"username", "bob_1"}}).status, 200);
    EXPECT_EQ(call(GET, QStringLiteral("/api/admin/memory"), bob).status, 200);
    // Ownership moves and is not shared: the former owner loses it at once, with the same token
    // that worked a moment ago.
    EXPECT_EQ(call(GET, QStringLiteral("/api/admin/memory"), owner).status, 403);
}

TEST_F(AdminTest, MemoryFiguresFollowTheStoredFiles) {
    const TestAccount owner = registered(QStringLiteral("owner_1"));
    const auto empty = call(GET, QStringLiteral("/api/admin/memory"), owner);
    ASSERT_EQ(empty.status, 200);
    EXPECT_EQ(empty.body["used"], 0);
    EXPECT_EQ(empty.body["files"], 0);
    EXPECT_EQ(empty.body["limit"], 10LL * 1024 * 1024 * 1024);
    EXPECT_EQ(empty.body["reserve"], 1LL * 1024 * 1024 * 1024);
    ASSERT_TRUE(empty.body["diskFree"].is_number_integer());
    const qint64 free = empty.body["diskFree"].get<qint64>();
    // The space on offer is the free disk space less the reserve, held between 0 and the limit.
    // With 5 GiB free it is 4 GiB, with 50 GiB free it is the limit of 10 GiB, and with half a GiB
    // free it is 0. Nothing is stored yet, so used space plays no part.
    const qint64 expected = std::max<qint64>(0, std::min<qint64>(10LL << 30, free - (1LL << 30)));
    EXPECT_NEAR(static_cast<double>(empty.body["available"].get<qint64>()), static_cast<double>(expected), 64e6);
    store(owner, QStringLiteral("public=1"), randomBytes(3000));
    const auto after = call(GET, QStringLiteral("/api/admin/memory"), owner);
    EXPECT_EQ(after.body["used"], 3000);
    EXPECT_EQ(after.body["files"], 1);
}

TEST_F(AdminTest, TheClearRemovesChatFilesOfThePeriodAndKeepsDevicesCopies) {
    const TestAccount owner = registered(QStringLiteral("owner_1"));
    const TestAccount bob = registered(QStringLiteral("bob_1"));
    const qint64 chat = directChat(owner, bob);
    const QByteArray first = randomBytes(1000);
    const QString held = store(owner, QStringLiteral("chatId=%1").arg(chat), first);
    const QString lone = store(bob, QStringLiteral("chatId=%1").arg(chat), randomBytes(500));
    const QString avatar = store(bob, QStringLiteral("public=1"), randomBytes(700));
    // Bob's device reports a copy of the first file, with the hash and size of the uploaded bytes.
    // The empty "remove" list means the server asks it to drop nothing. The extra braces make an
    // array of one object; with one pair fewer, each field would become an element of its own.
    ASSERT_EQ(
        call(POST, QStringLiteral("/api/media/replicas"), bob,
             Json{{"reset", true},
                  {"copies",
                   Json::array(
                       {{{"id", held.toStdString()},
                         {"hash", QCryptographicHash::hash(first, QCryptographicHash::Sha256).toHex().toStdString()},
                         {"size", 1000}}})}})
            .body["remove"],
        Json::array());
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // An hour on either side of now is sure to cover the uploads made just above.
    const Json period{{"from", now - 3600000}, {"until", now + 3600000}};

    // An empty period, a bound of the wrong type and missing bounds all get the same refusal.
    for (const Json &bad : {Json{{"from", now}, {"until", now}}, Json{{"from", "a"}, {"until", now}}, Json::object()}) {
        const auto refused = call(POST, QStringLiteral("/api/admin/clear/preview"), owner, bad);
        EXPECT_EQ(refused.status, 400);
        EXPECT_EQ(refused.message(), "Неверный период");
    }
    const auto preview = call(POST, QStringLiteral("/api/admin/clear/preview"), owner, period);
    ASSERT_EQ(preview.status, 200);
    // The two chat files count, 1000 + 500 = 1500 bytes, and the avatar's 700 do not. Only the
    // 500-byte file has no reported copy.
    EXPECT_EQ(preview.body["files"], 2) << "public files stay";
    EXPECT_EQ(preview.body["bytes"], 1500);
    EXPECT_EQ(preview.body["withoutReplica"], 1);
    const std::string token = preview.body["token"].get<std::string>();
    EXPECT_TRUE(isMediaId(QString::fromStdString(token)));

    // Connected before the confirmation, so that an event sent at any point of the clear would be
    // seen by the check for silence below.
    auto b1 = connect(bob);
    EXPECT_EQ(call(POST, QStringLiteral("/api/admin/clear/confirm"), owner, Json{{"token", "0"}}).status, 404);
    const auto confirmed = call(POST, QStringLiteral("/api/admin/clear/confirm"), owner, Json{{"token", token}});
    ASSERT_EQ(confirmed.status, 200);
    const auto reused = call(POST, QStringLiteral("/api/admin/clear/confirm"), owner, Json{{"token", token}});
    EXPECT_EQ(reused.status, 404);
    EXPECT_EQ(reused.message(), "Подтверждение устарело — повторите /clear");

    const QString job = QStringLiteral("/api/admin/clear/%1").arg(QString::fromStdString(confirmed.body["job"]));
    Json progress;
    // The confirmation only starts the job, so its end has to be polled for.
    ASSERT_TRUE(waitUntil(
        [&] {
            progress = call(GET, job, owner).body;
            return progress.value("done", false);
        },
        5000));
    EXPECT_EQ(progress, (Json{{"done", true}, {"removed", 2}, {"total", 2}, {"bytes", 1500}, {"failed", 0}}));
    for (const QString &id : {held, lone}) {
        // A cleared file answers 410, not 404, as its record remains.
        EXPECT_EQ(call(GET, QStringLiteral("/api/media/%1").arg(id), bob).status, 410);
    }
    EXPECT_EQ(call(GET, QStringLiteral("/api/media/%1").arg(avatar), bob).status, 200);
    EXPECT_TRUE(b1->quiet("media_deleted")) << "devices keep their copies";
    // A cleared file's copies stay wanted, and its record still names them.
    EXPECT_EQ(call(GET, QStringLiteral("/api/media/%1/sources").arg(held), owner).body["sources"].size(), 1u);
    EXPECT_EQ(call(GET, QStringLiteral("/api/admin/clear/ffff"), owner).status, 404);
}

TEST_F(AdminTest, AHeldClearTakesNoStepUntilTheControlsAreReset) {
    const TestAccount owner = registered(QStringLiteral("owner_2"));
    const TestAccount bob = registered(QStringLiteral("bob_2"));
    const qint64 chat = directChat(owner, bob);
    store(owner, QStringLiteral("chatId=%1").arg(chat), randomBytes(100));
    // Set before the confirmation, since a job that was not held could remove the only file before
    // the first poll.
    ASSERT_EQ(http().control(POST, QStringLiteral("/control/clear/hold"), Json{{"held", true}}).status, 200);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const auto preview = call(POST, QStringLiteral("/api/admin/clear/preview"), owner,
                              Json{{"from", now - 3600000}, {"until", now + 3600000}});
    ASSERT_EQ(preview.status, 200);
    const auto confirmed = call(POST, QStringLiteral("/api/admin/clear/confirm"), owner,
                                Json{{"token", preview.body["token"].get<std::string>()}});
    ASSERT_EQ(confirmed.status, 200);
    const QString job = QStringLiteral("/api/admin/clear/%1").arg(QString::fromStdString(confirmed.body["job"]));
    Json progress;
    // Each call fetches the job anew into progress, so the checks after a wait see the last state
    // polled. It is true once a file is gone or the job is done.
    const auto stepped = [&] {
        progress = call(GET, job, owner).body;
        return progress.value("removed", 0) != 0 || progress.value("done", false);
    };
    // Here running out of time is the expected result.
    EXPECT_FALSE(waitUntil(stepped, 1000)) << "several steps' time passes without one";
    EXPECT_EQ(progress, (Json{{"done", false}, {"removed", 0}, {"total", 1}, {"bytes", 0}, {"failed", 0}}));

    ASSERT_EQ(http().control(POST, QStringLiteral("/control/reset")).status, 200);
    // stepped() stands first because it refreshes progress before "done" is read from it.
    ASSERT_TRUE(waitUntil([&] { return stepped() && progress.value("done", false); }, 5000));
    EXPECT_EQ(progress["removed"], 1);
}

} // namespace
} // namespace tazu::test
