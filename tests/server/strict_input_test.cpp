/*
 * Sends numbers, hashes and ids in slightly damaged forms and checks the status of each reply. One
 * uploaded file and one chat supply the real ids, small lambdas build the JSON bodies as text, and
 * a table of cases is then run in order as one user. Well-formed cases stand beside the damaged
 * ones, which shows that a refusal comes from the damage and not from the request around it.
 */
#include "server/support/server_test.h"

#include "crypto/bytes.h"

#include <QCryptographicHash>

namespace tazu::test {
namespace {

class StrictInputTest : public ServerTest {};

// Numbers in paths, queries and bodies are read exactly or not at all:
// nothing after a NUL is cut off, no blank is skipped, no integer outside
// 64 bits is rounded into range.
TEST_F(StrictInputTest, NumbersAndAnnouncementsAreReadExactly) {
    const TestAccount alice = registerUser(QStringLiteral("alice_1"));
    const TestAccount bob = registerUser(QStringLiteral("bob_1"));
    const qint64 chat = directChat(alice, bob);
    const QByteArray file = randomBytes(100);
    const auto stored = http().upload(QStringLiteral("/api/media?chatId=%1").arg(chat), file, alice.token);
    // This must stop the test on failure, because the media id is read from the reply just below.
    ASSERT_EQ(stored.status, 200) << stored.raw.toStdString();
    const QByteArray mediaId = QByteArray::fromStdString(stored.body["id"].get<std::string>());
    // Hashed from the very bytes that were uploaded, as 64 lower-case hex digits; the
    // announcements below must match the stored file in hash and in size, 100.
    const QByteArray hash = QCryptographicHash::hash(file, QCryptographicHash::Sha256).toHex();
    // One leading byte of 1 and 60 random bytes, 61 in all, which Base64 turns into 84 characters.
    const QByteArray record = QByteArray(1, '\x01').append(randomBytes(60)).toBase64();

    const QString user = QString::number(bob.userId);
    const QString messages = QStringLiteral("/api/chats/%1/messages").arg(chat);
    const QString history = QStringLiteral("/api/chats/%1/history").arg(chat);
    const QString replicas = QStringLiteral("/api/media/replicas");
    const QString bundles = QStringLiteral("/api/users/%1/bundles?devices=").arg(bob.userId);
    // The body is put together as text because a JSON value in memory could not hold an integer
    // beyond 64 bits. The size goes in unquoted, so the server's parser meets the digits exactly
    // as the case spells them.
    const auto announcement = [&](const QByteArray &copyHash, const QByteArray &size) {
        return "{\"copies\":[{\"id\":\"" + mediaId + "\",\"hash\":\"" + copyHash + "\",\"size\":" + size + "}]}";
    };
    const auto historyItem = [&](const QByteArray &messageId) {
        return "{\"items\":[{\"messageId\":" + messageId + ",\"record\":\"" + record + "\"}]}";
    };
    struct Case {
        const char *name;
        QString method;
        QString path;
        QByteArray body;
        int status;
    };
    // The signed 64-bit range ends at 9223372036854775807 and begins at -9223372036854775808, so
    // the large numbers here lie just one step outside it. A bad number in a path means no such
    // resource, 404; in a query or a body it is malformed input, 400. The hash with a NUL keeps 63
    // digits and adds one escaped character, so its length is still 64 and a length check alone
    // would let it through.
    const std::vector<Case> cases = {
        {"a plain path id", "GET", "/api/users/" + user, {}, 200},
        {"a path id cut by a NUL", "GET", "/api/users/" + user + "%00abc", {}, 404},
        {"a path id after a blank", "GET", "/api/users/%20" + user, {}, 404},
        {"a path id before a blank", "GET", "/api/users/" + user + "%20", {}, 404},
        {"a path id with a sign", "GET", "/api/users/%2B" + user, {}, 404},
        {"a path id beyond 64 bits", "GET", "/api/users/9223372036854775808", {}, 404},
        {"a plain query number", "GET", messages + "?limit=5", {}, 200},
        {"a query number cut by a NUL", "GET", messages + "?limit=5%00", {}, 400},
        {"a query number after a blank", "GET", messages + "?limit=%205", {}, 400},
        {"a query number before a blank", "GET", messages + "?limit=5%20", {}, 400},
        {"a query number with a sign", "GET", messages + "?before=%2B5", {}, 400},
        {"a query number beyond 64 bits", "GET", messages + "?before=9223372036854775808", {}, 400},
        {"a plain device list", "GET", bundles + QString::number(bob.deviceId), {}, 200},
        {"a device list with blanks", "GET", bundles + "%20" + QString::number(bob.deviceId), {}, 400},
        {"an upload chat id cut by a NUL", "POST", QStringLiteral("/api/media?chatId=%1%2500").arg(chat), "x", 400},
        {"a well-formed announcement", "POST", replicas, announcement(hash, "100"), 200},
        {"a copy of size -1", "POST", replicas, announcement(hash, "-1"), 400},
        {"a copy of a size below 64 bits", "POST", replicas, announcement(hash, "-9223372036854775809"), 400},
        {"a copy of a size above 64 bits", "POST", replicas, announcement(hash, "9223372036854775808"), 400},
        {"a copy of a size as a huge real", "POST", replicas, announcement(hash, "-9223372036854775809.0"), 400},
        {"a hash with a NUL", "POST", replicas, announcement(hash.left(63) + "\\u0000", "100"), 400},
        {"a hash in capitals", "POST", replicas, announcement(hash.toUpper(), "100"), 400},
        {"a history record", "PUT", history, historyItem("1"), 200},
        {"a message id below 64 bits", "PUT", history, historyItem("-9223372036854775809"), 400},
        {"a message id above 64 bits", "PUT", history, historyItem("9223372036854775808"), 400},
    };
    for (const auto &c : cases) {
        // The body is sent raw, so no JSON step on the client side can change or reject it first.
        const auto reply = http().callRaw(c.method, c.path, c.body, alice.token);
        EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.raw.toStdString();
    }
}

} // namespace
} // namespace tazu::test
