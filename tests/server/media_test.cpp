/*
 * Uploads, downloads and deletes files over the server's HTTP API and checks who may do each and
 * what the usage count shows afterwards. A test registers accounts, opens chats, uploads through
 * the fixture's helpers, then compares statuses, bytes and the frames that reach open sockets. The
 * upload query decides the kind of file: chatId ties it to the members of a chat, public=1 opens
 * it to other accounts. Where the order of bytes on the wire matters, RawHttp replaces the normal
 * client.
 */
#include "server/support/conversation_test.h"
#include "server/support/raw_http.h"

#include "crypto/bytes.h"
#include "protocol/incoming_frames.h"
#include "protocol/media_id.h"

namespace tazu::test {
namespace {

// This is 210 * 1024 * 1024 bytes. It has to stay in step with the server's own limit, since the
// oversize case declares kLimit + 1 bytes and expects 413.
constexpr qint64 kLimit = 220200960;

class MediaTest : public ConversationTest {
protected:
    // The query is appended unchecked, so a test can send an invalid combination of keys.
    Response upload(const TestAccount &as, const QByteArray &bytes, const QString &query) {
        return http().upload(QStringLiteral("/api/media?") + query, bytes, as.token);
    }
    // A status other than 200 is recorded but does not end the test, and a JSON object without
    // "id" yields an empty string, so the caller then goes on with an empty id.
    QString uploaded(const TestAccount &as, const QByteArray &bytes, const QString &query) {
        const auto reply = upload(as, bytes, query);
        EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
        return QString::fromStdString(reply.body.value("id", std::string()));
    }
    Response download(const TestAccount &as, const QString &id) {
        return call(GET, QStringLiteral("/api/media/%1?cache=2").arg(id), as);
    }
};

TEST_F(MediaTest, ChatFilesAreForMembersAndGoneAfterDelete) {
    const TestAccount alice = registered(QStringLiteral("alice_1"));
    const TestAccount bob = registered(QStringLiteral("bob_1"));
    const TestAccount carol = registered(QStringLiteral("carol_1"));
    const qint64 chat = directChat(alice, bob);
    // Carol shares a chat with Bob but not the one holding the file, so her 403 shows that access
    // follows the chat and not mere acquaintance.
    directChat(carol, bob);
    // The size is 4 + 1048576 + 17 = 1048597 bytes, so a download cut off at 1 MiB would fail the
    // comparison.
    const QByteArray bytes = QByteArray("TMED") + randomBytes(1024 * 1024 + 17);
    const QString id = uploaded(alice, bytes, QStringLiteral("chatId=%1").arg(chat));
    EXPECT_TRUE(isMediaId(id));

    const auto got = download(bob, id);
    ASSERT_EQ(got.status, 200);
    EXPECT_EQ(got.raw, bytes);
    EXPECT_EQ(got.headers.value("content-length"), QByteArray::number(bytes.size()));
    EXPECT_EQ(got.headers.value("content-type"), "application/octet-stream");
    EXPECT_EQ(download(carol, id).status, 403);
    EXPECT_EQ(download(bob, QString(32, QLatin1Char('0'))).status, 404);
    // A path in place of an id gets the same 404 as an unknown id.
    EXPECT_EQ(download(bob, QStringLiteral("../../tazu.sqlite")).status, 404);

    // Both sockets are opened before the delete so that they are there to receive its frame.
    auto b1 = connect(bob);
    auto c1 = connect(carol);
    EXPECT_EQ(call(DELETE, QStringLiteral("/api/media/%1").arg(id), bob).status, 403) << "not the uploader";
    ASSERT_EQ(call(DELETE, QStringLiteral("/api/media/%1").arg(id), alice).status, 200);
    const auto frame = b1->next("media_deleted");
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(MediaDeletedFrame::fromJson(J::of(*frame)).id, id);
    EXPECT_TRUE(c1->quiet("media_deleted"));
    const auto gone = download(bob, id);
    EXPECT_EQ(gone.status, 410);
    EXPECT_EQ(gone.code(), "gone");
    // Deleting again succeeds but announces nothing: the status stays 200 and Bob's socket stays
    // quiet.
    EXPECT_EQ(call(DELETE, QStringLiteral("/api/media/%1").arg(id), alice).status, 200);
    EXPECT_TRUE(b1->quiet("media_deleted"));
    // Membership is decided before the file's state, so an outsider gets 403 where a member gets
    // 410.
    EXPECT_EQ(download(carol, id).status, 403) << "still members only";
}

TEST_F(MediaTest, PublicFilesAreForEveryoneAndOutliveMessages) {
    const TestAccount alice = registered(QStringLiteral("alice_1"));
    const TestAccount stranger = registered(QStringLiteral("stranger_1"));
    const QByteArray picture = randomBytes(5000);
    const QString id = uploaded(alice, picture, QStringLiteral("public=1"));
    EXPECT_EQ(download(stranger, id).raw, picture);
    // Even the uploader cannot delete a public file, and the download after it confirms that the
    // refusal left the file in place.
    const auto refused = call(DELETE, QStringLiteral("/api/media/%1").arg(id), alice);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(download(stranger, id).status, 200);
    // Only public files that are still held may be profile pictures.
    EXPECT_EQ(call(PATCH, QStringLiteral("/api/me"), alice, Json{{"avatar", id.toStdString()}}).status, 200);
    // A chat of Alice with herself gives her a chat file that she may read, so the 400 below comes
    // from the file not being public.
    const qint64 chat = directChat(alice, alice);
    const QString privateId = uploaded(alice, picture, QStringLiteral("chatId=%1").arg(chat));
    EXPECT_EQ(call(PATCH, QStringLiteral("/api/me"), alice, Json{{"avatar", privateId.toStdString()}}).status, 400);

    // The stranger uploaded nothing and still reads 2 * 5000 = 10000 bytes: the figure covers
    // other accounts' files, and identical content uploaded twice counts twice.
    const auto usage = call(GET, QStringLiteral("/api/media/usage"), stranger);
    ASSERT_EQ(usage.status, 200);
    EXPECT_EQ(usage.body, (Json{{"used", 2 * picture.size()}, {"limit", 10LL * 1024 * 1024 * 1024}}));
}

TEST_F(MediaTest, UploadRefusals) {
    const TestAccount alice = registered(QStringLiteral("alice_1"));
    const TestAccount bob = registered(QStringLiteral("bob_1"));
    // Bob's chat with himself exists but excludes Alice. An unknown chat id gets the same 403, so
    // the two answers do not differ in status.
    const qint64 chat = directChat(bob, bob);
    const QByteArray bytes = randomBytes(100);
    struct Case {
        const char *name;
        QString query;
        QByteArray body;
        int status;
    };
    const std::vector<Case> cases = {
        {"both keys", QStringLiteral("chatId=%1&public=1").arg(chat), bytes, 400},
        {"neither key", QString(), bytes, 400},
        {"public of another value", QStringLiteral("public=2"), bytes, 400},
        {"an empty body", QStringLiteral("public=1"), QByteArray(), 400},
        {"a chat of others", QStringLiteral("chatId=%1").arg(chat), bytes, 403},
        {"an unknown chat", QStringLiteral("chatId=999999"), bytes, 403},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(upload(alice, c.body, c.query).status, c.status) << c.name;
    }
    // The query and body are valid here, which leaves the empty token as the cause of the 401.
    EXPECT_EQ(http().upload(QStringLiteral("/api/media?public=1"), bytes, QString()).status, 401);
}

TEST_F(MediaTest, OversizedBodiesAreRefusedBeforeTheyAreSent) {
    const TestAccount alice = registered(QStringLiteral("alice_1"));
    struct Case {
        const char *name;
        QByteArray method;
        QByteArray path;
        qint64 length;
        const char *message;
    };
    const std::vector<Case> cases = {
        {"a file over the limit", "POST", "/api/media?public=1", kLimit + 1, "Файл больше, чем принимает сервер"},
        {"a JSON body over 4 MiB", "POST", "/api/chats/direct", 4LL * 1024 * 1024 + 1, "Слишком большой запрос"},
    };
    for (const auto &c : cases) {
        RawHttp raw;
        ASSERT_TRUE(raw.open(port()));
        // Only the head goes out. The server has to decide from the declared length, and if it
        // waited for the body no response would arrive.
        raw.write(RawHttp::head(c.method, c.path, c.length, alice.token));
        const auto response = raw.response();
        ASSERT_TRUE(response.has_value()) << c.name << ": answered without the body";
        EXPECT_EQ(response->status, 413) << c.name;
        const Json body = Json::parse(response->body.toStdString());
        EXPECT_EQ(body["code"], "too_large") << c.name;
        EXPECT_EQ(body["message"], c.message) << c.name;
    }
    // A refused upload must not leave its declared size in the usage count.
    EXPECT_EQ(call(GET, QStringLiteral("/api/media/usage"), alice).body["used"], 0);
}

TEST_F(MediaTest, OneConnectionCarriesUploadsAndOtherRequestsInTurn) {
    const TestAccount alice = registered(QStringLiteral("alice_1"));
    RawHttp raw;
    ASSERT_TRUE(raw.open(port()));
    const QByteArray file = randomBytes(300000);
    // The upload arrives in pieces, the next request right behind it.
    raw.write(RawHttp::head("POST", "/api/media?public=1", file.size(), alice.token));
    raw.write(file.left(1000));
    // This write holds the remaining 299000 bytes and the next request's head together, so the
    // server must stop the upload at exactly the declared length and keep what follows as a new
    // request.
    raw.write(file.mid(1000) + RawHttp::head("GET", "/api/me", 0, alice.token));
    const auto stored = raw.response();
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->status, 200) << stored->body.toStdString();
    const QString id = QString::fromStdString(Json::parse(stored->body.toStdString())["id"].get<std::string>());
    // Responses come back in request order, so the second one read belongs to /api/me.
    const auto me = raw.response();
    ASSERT_TRUE(me.has_value());
    EXPECT_EQ(me->status, 200);
    EXPECT_EQ(Json::parse(me->body.toStdString())["user"]["id"], alice.userId);
    EXPECT_EQ(download(alice, id).raw, file);

    // A ticket header sent by a client is no ticket.
    QByteArray forged = RawHttp::head("POST", "/api/media?public=1", 0, alice.token);
    // The last two bytes are the CRLF of the blank line ending the head, so inserting before them
    // keeps the extra line among the headers.
    forged.insert(forged.size() - 2, "x-tazu-spool: 00\r\n");
    raw.write(forged);
    const auto refused = raw.response();
    ASSERT_TRUE(refused.has_value());
    // The declared length is 0, so the request is treated as an empty upload despite the extra
    // header. The connection survives the refusal.
    EXPECT_EQ(refused->status, 400);
    EXPECT_TRUE(raw.connected());
}

} // namespace
} // namespace tazu::test
