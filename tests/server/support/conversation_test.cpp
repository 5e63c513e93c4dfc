/*
 * Helpers for tests that hold conversations: they set up devices with keys, build message parts
 * and send them through the test's HTTP client. The sealed parts are random bytes behind the right
 * leading bytes, so they suit checks of what the server stores and passes on, not of decryption. A
 * device usually comes from registered() or registeredAgain(), and its id then goes into keysFor()
 * for a send.
 */
#include "server/support/conversation_test.h"

#include "crypto/bytes.h"

namespace tazu::test {

TestAccount ConversationTest::registered(const QString &username) {
    TestAccount account = registerUser(username);
    // The empty list means no one-time keys are uploaded, so a test that needs some must add them
    // itself.
    uploadKeys(account, 1, {});
    return account;
}

TestAccount ConversationTest::registeredAgain(const TestAccount &account) {
    TestAccount again = signInAgain(account);
    uploadKeys(again, 1, {});
    return again;
}

QByteArray ConversationTest::envelope(bool preKey) {
    // Three bytes of prefix, one byte of kind (2 for an envelope that opens a session, 1
    // otherwise) and 70 random bytes make 74. The explicit length 3 fixes how much of the literal
    // is taken.
    return QByteArray("TS\x01", 3) + QByteArray(1, preKey ? '\x02' : '\x01') + randomBytes(70);
}

Json ConversationTest::keysFor(const QList<qint64> &devices, bool preKey) {
    Json keys = Json::object();
    for (const qint64 id : devices) {
        // JSON object keys are strings, hence the conversion. Each device gets its own random
        // envelope, and an id listed twice still yields one entry.
        keys[std::to_string(id)] = b64(envelope(preKey));
    }
    return keys;
}

QByteArray ConversationTest::historyRecord() {
    return QByteArray(1, '\x01') + randomBytes(60);
}

Json ConversationTest::messageBody(const QString &clientId, const Json &keys) {
    return Json{{"clientId", clientId.toStdString()},
                {"body", b64(randomBytes(48))},
                {"keys", keys},
                {"history", b64(historyRecord())}};
}

Response ConversationTest::send(const TestAccount &from, qint64 chatId, const Json &keys, const QString &clientId) {
    // Without a given id each send gets a fresh one; pass the same id twice to repeat a message.
    // The body and history are random on each call, so such a repeat differs in its content.
    const QString id = clientId.isEmpty() ? uuidV4() : clientId;
    return http().call(QStringLiteral("POST"), QStringLiteral("/api/chats/%1/messages").arg(chatId),
                       messageBody(id, keys), from.token);
}

qint64 ConversationTest::sendOk(const TestAccount &from, qint64 chatId, const QList<qint64> &devices) {
    const auto reply = send(from, chatId, keysFor(devices));
    // An ASSERT can't be used in a function that returns a value, so a refusal is recorded and the
    // test goes on, with id 0 when the reply object carries none.
    EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
    return reply.body.value("id", qint64(0));
}

qint64 ConversationTest::createGroup(const TestAccount &owner, const QList<TestAccount> &members,
                                     const QString &title) {
    Json ids = Json::array();
    for (const auto &member : members) {
        // Only the invited accounts are listed; the owner is known to the server by the token.
        ids.push_back(member.userId);
    }
    const auto reply = http().call(QStringLiteral("POST"), QStringLiteral("/api/groups"),
                                   Json{{"title", title.toStdString()}, {"memberIds", ids}}, owner.token);
    EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
    return reply.body.value("id", qint64(0));
}

Response ConversationTest::call(const QString &method, const QString &path, const TestAccount &as,
                                const std::optional<Json> &body) {
    return http().call(method, path, body, as.token);
}

QList<qint64> ConversationTest::idsOf(const Response &page) {
    QList<qint64> ids;
    // The order of the page is kept, so tests can compare it directly; a reply object without
    // messages gives an empty list.
    for (const auto &message : page.body.value("messages", Json::array())) {
        ids.append(message["id"].get<qint64>());
    }
    return ids;
}

} // namespace tazu::test
