/*
 * Checks how the server keeps track of the devices that hold copies of uploaded media. A device
 * announces its copies and is told which to remove; members of the file's chat can then ask for
 * sources, and a holder can ask whether it may serve a given device. The fixture's store uploads
 * random bytes and keeps the id with a locally computed hash and size, copy turns that record into
 * JSON for announce, and sources reads the outcome back. A holder is listed only while it is
 * connected, so the order of announcing, connecting and asking matters.
 */
#include "server/support/conversation_test.h"

#include "crypto/bytes.h"

#include <QCryptographicHash>

namespace tazu::test {
namespace {

// What a client knows about one upload. The hash is a SHA-256 in lowercase hex, 64 characters
// long. Tests change a field in a copy of this record to claim a file the server never stored.
struct Stored {
    QString id;
    std::string hash;
    qint64 size = 0;
};

class ReplicasTest : public ConversationTest {
protected:
    // The query decides whether the file belongs to a chat or is public. The status check is an
    // EXPECT because a fatal assertion can't be used in a method that returns a value; if the
    // reply object has no id, the result carries an empty one.
    Stored store(const TestAccount &as, const QString &query, qint64 size = 2000) {
        const QByteArray bytes = randomBytes(size);
        const auto reply = http().upload(QStringLiteral("/api/media?") + query, bytes, as.token);
        EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
        return Stored{QString::fromStdString(reply.body.value("id", std::string())),
                      QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString(), size};
    }
    static Json copy(const Stored &file) {
        return {{"id", file.id.toStdString()}, {"hash", file.hash}, {"size", file.size}};
    }
    // The body names no device, so the server has to take it from the token. With reset the list
    // replaces what that device announced before.
    Response announce(const TestAccount &as, const Json &copies, bool reset = false) {
        return call(POST, QStringLiteral("/api/media/replicas"), as, Json{{"reset", reset}, {"copies", copies}});
    }
    Response sources(const TestAccount &as, const QString &id) {
        return call(GET, QStringLiteral("/api/media/%1/sources").arg(id), as);
    }
};

TEST_F(ReplicasTest, AnnouncedCopiesAreCheckedAgainstTheRecords) {
    const TestAccount alice = registered(QStringLiteral("alice_1"));
    const TestAccount bob = registered(QStringLiteral("bob_1"));
    const TestAccount carol = registered(QStringLiteral("carol_1"));
    const qint64 chat = directChat(alice, bob);
    const qint64 left = createGroup(carol, {bob});
    const Stored kept = store(alice, QStringLiteral("chatId=%1").arg(chat));
    const Stored picture = store(alice, QStringLiteral("public=1"));
    const Stored deleted = store(alice, QStringLiteral("chatId=%1").arg(chat));
    const Stored ofLeftChat = store(carol, QStringLiteral("chatId=%1").arg(left));
    ASSERT_EQ(call(DELETE, QStringLiteral("/api/media/%1").arg(deleted.id), alice).status, 200);
    ASSERT_EQ(call(DELETE, QStringLiteral("/api/groups/%1/members/%2").arg(left).arg(bob.userId), bob).status, 200);
    ASSERT_EQ(call(POST, QStringLiteral("/control/media/%1/purge").arg(kept.id), alice).status, 404)
        << "the control surface is not on the main port";
    Stored wrongSize = kept;
    wrongSize.size += 1;
    Stored wrongHash = kept;
    wrongHash.hash = std::string(64, '0');
    const Stored unknown{QString(32, QLatin1Char('a')), std::string(64, '0'), 10};

    const auto reply = announce(bob, {copy(kept), copy(picture), copy(deleted), copy(ofLeftChat), copy(unknown),
                                      copy(wrongSize), copy(wrongHash)},
                                true);
    ASSERT_EQ(reply.status, 200) << reply.raw.toStdString();
    // Seven copies go in and six ids come back, in the order announced. Only the first, correct
    // copy of kept is accepted; its id still appears twice at the end, once for the wrong size and
    // once for the wrong hash. The public picture is refused although it exists and its data
    // match.
    EXPECT_EQ(reply.body["remove"],
              (Json{picture.id.toStdString(), deleted.id.toStdString(), ofLeftChat.id.toStdString(),
                    unknown.id.toStdString(), kept.id.toStdString(), kept.id.toStdString()}));

    // A malformed id or hash refuses the whole request, whereas a well-formed but unknown id is
    // merely listed for removal.
    EXPECT_EQ(announce(bob, {{{"id", "../x"}, {"hash", "00"}, {"size", 1}}}).status, 400);
    Json many = Json::array();
    // Every entry is the same valid copy, and repeats of an id were accepted above, so it is the
    // count of 501 that is refused.
    for (int i = 0; i < 501; ++i) {
        many.push_back(copy(kept));
    }
    EXPECT_EQ(announce(bob, many).status, 400);
}

TEST_F(ReplicasTest, SourcesAreLiveMemberDevicesHoldingAMatchingCopy) {
    const TestAccount alice = registered(QStringLiteral("alice_1"));
    const TestAccount bob = registered(QStringLiteral("bob_1"));
    const TestAccount bobLaptop = registeredAgain(bob);
    const TestAccount carol = registered(QStringLiteral("carol_1"));
    const qint64 chat = directChat(alice, bob);
    const Stored file = store(alice, QStringLiteral("chatId=%1").arg(chat));
    // Json::array is spelled out because braces around a single Json value may be taken as a copy
    // of that value instead of a list with one element.
    ASSERT_EQ(announce(bob, Json::array({copy(file)})).body["remove"], Json::array());

    const auto offline = sources(alice, file.id);
    ASSERT_EQ(offline.status, 200);
    EXPECT_EQ(offline.body,
              (Json{{"size", file.size}, {"hash", file.hash}, {"chat", chat}, {"sources", Json::array()}}))
        << "nobody online holds it";
    // Bob's first device announced its copy before connecting. It turns up as a source below
    // without announcing again, so the inventory outlives the lack of a connection.
    auto b1 = connect(bob);
    auto b2 = connect(bobLaptop);
    ASSERT_EQ(announce(bobLaptop, Json::array({copy(file)})).status, 200);
    EXPECT_EQ(sources(alice, file.id).body["sources"], (Json{{{"device", bobLaptop.deviceId}, {"user", bob.userId}},
                                                             {{"device", bob.deviceId}, {"user", bob.userId}}}))
        << "latest announcement first";
    EXPECT_EQ(sources(bob, file.id).body["sources"],
              Json::array({{{"device", bobLaptop.deviceId}, {"user", bob.userId}}}))
        << "never the asking device";
    // An outsider gets 403 for a file that exists. A public file is 404 even for its uploader, the
    // same as an unknown id.
    EXPECT_EQ(sources(carol, file.id).status, 403);
    EXPECT_EQ(sources(alice, QString(32, QLatin1Char('b'))).status, 404);
    EXPECT_EQ(sources(alice, store(alice, QStringLiteral("public=1")).id).status, 404);

    // A device that may serve: it holds the copy, both users are members,
    // the receiving device is live and the peer's.
    const QString authorize = QStringLiteral("/api/media/%1/authorize").arg(file.id);
    const Json allowed{{"chat", chat}, {"peer", alice.userId}, {"device", alice.deviceId}};
    EXPECT_EQ(call(POST, authorize, bob, allowed).status, 200);
    struct Case {
        const char *name;
        const TestAccount *as;
        Json body;
    };
    // Each case departs from a permitted request in one respect. In the last one Alice uploaded
    // the file but never announced a copy, so uploading alone does not make her device a holder.
    const std::vector<Case> refused = {
        {"another chat", &bob, {{"chat", chat + 100}, {"peer", alice.userId}, {"device", alice.deviceId}}},
        {"a peer outside the chat", &bob, {{"chat", chat}, {"peer", carol.userId}, {"device", carol.deviceId}}},
        {"a device of someone else", &bob, {{"chat", chat}, {"peer", alice.userId}, {"device", carol.deviceId}}},
        {"a device without the copy", &alice, {{"chat", chat}, {"peer", bob.userId}, {"device", bob.deviceId}}},
    };
    for (const auto &c : refused) {
        const auto reply = call(POST, authorize, *c.as, c.body);
        EXPECT_EQ(reply.status, 403) << c.name;
        EXPECT_EQ(reply.message(), "Раздача не разрешена") << c.name;
    }

    // A reset inventory replaces the old one; a deleted file has no sources.
    ASSERT_EQ(announce(bobLaptop, Json::array(), true).status, 200);
    EXPECT_EQ(sources(alice, file.id).body["sources"].size(), 1u);
    ASSERT_EQ(call(DELETE, QStringLiteral("/api/media/%1").arg(file.id), alice).status, 200);
    const auto afterDelete = sources(alice, file.id);
    EXPECT_EQ(afterDelete.body["hash"], file.hash) << "the record stays";
    EXPECT_TRUE(afterDelete.body["sources"].empty());
    // The same body was allowed before the file was deleted, so permission is decided anew on each
    // request.
    EXPECT_EQ(call(POST, authorize, bob, allowed).status, 403);
}

} // namespace
} // namespace tazu::test
