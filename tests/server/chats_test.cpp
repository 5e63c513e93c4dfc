/*
 * Checks chat lists, read marks, mutes, reader lists and reactions against a running server,
 * through its REST routes and the frames it pushes to sockets. A test registers accounts, opens
 * chats, acts as one user and then compares the reply with what other devices and accounts see.
 * Sockets are connected after any setup messages and before the action under test, so the frames
 * awaited belong to that action. A frame already expected is taken with next before a later quiet
 * checks that no further one came.
 */
#include "server/support/conversation_test.h"

#include "crypto/bytes.h"
#include "protocol/chat_dto.h"
#include "protocol/incoming_frames.h"

namespace tazu::test {
namespace {

// What the server reports as mutedUntil after a mute was requested with until -1.
constexpr qint64 kForever = 253402300799000;

class ChatsTest : public ConversationTest {
protected:
    // The status check is an EXPECT because googletest's ASSERT macros return without a value,
    // which a function returning a list cannot do. Callers index the result directly, so the
    // account must already have that many chats.
    QList<ChatDto> chats(const TestAccount &as) {
        const auto reply = call(GET, QStringLiteral("/api/chats"), as);
        EXPECT_EQ(reply.status, 200);
        QList<ChatDto> out;
        for (const auto &row : reply.body["chats"]) {
            out.append(ChatDto::fromJson(J::of(row)));
        }
        return out;
    }
    // Takes upTo as Json rather than as a number, so that a test can also post a wrong type such
    // as the text "x".
    Response read(const TestAccount &as, qint64 chat, const Json &upTo) {
        return call(POST, QStringLiteral("/api/chats/%1/read").arg(chat), as, Json{{"upTo", upTo}});
    }
};

TEST_F(ChatsTest, TheListIsNewestActivityFirstAndPersonal) {
    const TestAccount alice = registered(QStringLiteral("alice_1"));
    const TestAccount bob = registered(QStringLiteral("bob_1"));
    const TestAccount carol = registered(QStringLiteral("carol_1"));
    const qint64 withBob = directChat(alice, bob);
    const qint64 withCarol = directChat(alice, carol);
    const qint64 saved = directChat(alice, alice);
    const qint64 quiet = createGroup(alice, {bob, carol});
    // The messages go out once all four chats exist: to withBob, then withCarol, then saved.
    // Newest first turns this into saved, withCarol, withBob, and the group without a message
    // comes last.
    sendOk(bob, withBob, {alice.deviceId});
    sendOk(bob, withBob, {alice.deviceId});
    sendOk(carol, withCarol, {alice.deviceId});
    // The list names the receiving devices besides the sending one. Alice has a single device, so
    // it is empty here.
    sendOk(alice, saved, {});

    const QList<ChatDto> rows = chats(alice);
    QList<qint64> order;
    for (const auto &row : rows) {
        order.append(row.id);
    }
    EXPECT_EQ(order, (QList<qint64>{saved, withCarol, withBob, quiet}));
    EXPECT_EQ(rows[0].unread, 0) << "one's own messages never count";
    // In a chat with oneself the peer is the account itself.
    EXPECT_EQ(rows[0].peer->id, alice.userId);
    EXPECT_EQ(rows[1].unread, 1);
    EXPECT_EQ(rows[2].unread, 2);
    EXPECT_EQ(rows[2].peer->id, bob.userId);
    EXPECT_FALSE(rows[3].lastMessage.has_value());
    EXPECT_EQ(rows[3].myRole, QStringLiteral("owner"));
    // Bob is in two chats, the one with alice and the group. The group has no message, so it is at
    // index 1.
    EXPECT_EQ(chats(bob)[1].myRole, QStringLiteral("member"));
    EXPECT_EQ(chats(bob)[0].unread, 0) << "bob sent those";
}

TEST_F(ChatsTest, ReadMarksOnlyGrowAndReachEveryDevice) {
    const TestAccount alice = registered(QStringLiteral("alice_1"));
    const TestAccount bob = registered(QStringLiteral("bob_1"));
    // A second device of the same user. The mark belongs to the user, so reading on one device has
    // to be announced on the other.
    const TestAccount bobLaptop = registeredAgain(bob);
    const TestAccount carol = registered(QStringLiteral("carol_1"));
    const qint64 chat = directChat(alice, bob);
    const qint64 first = sendOk(alice, chat, {bob.deviceId, bobLaptop.deviceId});
    const qint64 second = sendOk(alice, chat, {bob.deviceId, bobLaptop.deviceId});
    auto a1 = connect(alice);
    auto b1 = connect(bob);
    auto b2 = connect(bobLaptop);

    ASSERT_EQ(read(bob, chat, first).status, 200);
    // The device that did the reading gets the frame too, with the same content as the peer's.
    for (auto *socket : {a1.get(), b1.get(), b2.get()}) {
        const auto frame = socket->next("read");
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(*frame, (Json{{"t", "read"}, {"chatId", chat}, {"userId", bob.userId}, {"upTo", first}}));
    }
    // Two messages with the mark on the first leave 2 - 1 = 1 unread.
    EXPECT_EQ(chats(bob)[0].unread, 1);
    EXPECT_EQ(chats(bob)[0].lastReadId, first);
    EXPECT_EQ(chats(alice)[0].peerLastReadId, first);

    // Nothing moves backwards, and 0 (a chat never opened) changes nothing.
    for (const Json &upTo : {Json(first), Json(0), Json(first - 1)}) {
        EXPECT_EQ(read(bob, chat, upTo).status, 200);
    }
    // One check covers the three calls above: they are answered with 200 but send no frame. It
    // works because a1 has already taken the frame of the first read.
    EXPECT_TRUE(a1->quiet("read"));
    // A mark past the newest message stops there.
    ASSERT_EQ(read(bob, chat, second + 1000).status, 200);
    // The request said second + 1000, the frame says second. A mark kept beyond the newest message
    // would count later messages as read before they arrive.
    EXPECT_EQ((*a1->next("read"))["upTo"], second);
    EXPECT_EQ(chats(bob)[0].unread, 0);

    // 0 was accepted above, so -1 is the first value below the range. Bad values give 400, a valid
    // mark from a non-member gives 403.
    EXPECT_EQ(read(bob, chat, -1).status, 400);
    EXPECT_EQ(read(bob, chat, "x").status, 400);
    EXPECT_EQ(read(carol, chat, second).status, 403);
}

TEST_F(ChatsTest, MuteWithoutEndReadsBackAsMuted) {
    const TestAccount alice = registered(QStringLiteral("alice_1"));
    const TestAccount alicePhone = registeredAgain(alice);
    const TestAccount bob = registered(QStringLiteral("bob_1"));
    const qint64 chat = directChat(alice, bob);
    auto a2 = connect(alicePhone);
    auto b1 = connect(bob);
    const QString path = QStringLiteral("/api/chats/%1/mute").arg(chat);
    const auto muted = call(POST, path, alice, Json{{"until", -1}});
    ASSERT_EQ(muted.status, 200);
    EXPECT_EQ(muted.body["mutedUntil"], kForever);
    // A mute is a setting of the account, so alice's other device is told by a "chat" frame while
    // bob's socket stays quiet.
    const auto frame = a2->next("chat");
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ((*frame)["chat"]["mutedUntil"], kForever);
    EXPECT_TRUE(b1->quiet("chat")) << "the peer's mute is their own";
    EXPECT_EQ(chats(bob)[0].mutedUntil, 0);
    EXPECT_EQ(call(POST, path, alice, Json{{"until", 1900000000000}}).body["mutedUntil"], 1900000000000);
    // Unmuting is until 0, and the reply then leaves the key out instead of sending 0.
    EXPECT_FALSE(call(POST, path, alice, Json{{"until", 0}}).body.contains("mutedUntil"));
    // -1 is a marker for "no end", not one of many negative times: -5 is refused.
    EXPECT_EQ(call(POST, path, alice, Json{{"until", -5}}).status, 400);
    EXPECT_EQ(call(POST, path, registered(QStringLiteral("carol_1")), Json{{"until", -1}}).status, 403);
}

TEST_F(ChatsTest, ReadersAreTheMembersWhoseMarkPassedTheMessage) {
    const TestAccount alice = registered(QStringLiteral("alice_1"));
    const TestAccount bob = registered(QStringLiteral("bob_1"));
    const TestAccount carol = registered(QStringLiteral("carol_1"));
    const TestAccount dave = registered(QStringLiteral("dave_1"));
    const qint64 group = createGroup(alice, {bob, carol});
    const qint64 message = sendOk(alice, group, {bob.deviceId, carol.deviceId});
    const QString path = QStringLiteral("/api/chats/%1/messages/%2/readers").arg(group).arg(message);
    EXPECT_EQ(call(GET, path, alice).body, (Json{{"readers", Json::array()}}));

    // Carol reads before bob, and the list checked below must keep that order.
    ASSERT_EQ(read(carol, group, message).status, 200);
    ASSERT_EQ(read(bob, group, message).status, 200);
    // Dave joins after the message was sent. His mark then moves to the later message and so past
    // the first one, yet he must not appear among its readers.
    ASSERT_EQ(call(POST, QStringLiteral("/api/groups/%1/members").arg(group), alice, Json{{"userIds", {dave.userId}}})
                  .status,
              200);
    const qint64 later = sendOk(alice, group, {bob.deviceId, carol.deviceId, dave.deviceId});
    ASSERT_EQ(read(dave, group, later).status, 200);

    const auto readers = call(GET, path, bob);
    ASSERT_EQ(readers.status, 200);
    const Json list = readers.body["readers"];
    ASSERT_EQ(list.size(), 2u) << "the sender and a later member are no readers";
    EXPECT_EQ(list[0]["userId"], carol.userId);
    EXPECT_EQ(list[0]["name"], "Тест");
    EXPECT_EQ(list[1]["userId"], bob.userId);
    // Not strictly less, because two quick reads can carry the same timestamp.
    EXPECT_LE(list[0]["at"].get<qint64>(), list[1]["at"].get<qint64>());

    // Alice is a member of both chats, so the 404 comes from the message not belonging to this
    // one. An outsider asking in the right chat gets 403.
    const qint64 other = directChat(alice, bob);
    EXPECT_EQ(call(GET, QStringLiteral("/api/chats/%1/messages/%2/readers").arg(other).arg(message), alice).status,
              404);
    EXPECT_EQ(call(GET, path, registered(QStringLiteral("erin_1"))).status, 403);
}

TEST_F(ChatsTest, ReactionsAreSetReplacedAndRemovedWithFrames) {
    const TestAccount alice = registered(QStringLiteral("alice_1"));
    const TestAccount alicePhone = registeredAgain(alice);
    const TestAccount bob = registered(QStringLiteral("bob_1"));
    const TestAccount carol = registered(QStringLiteral("carol_1"));
    const qint64 chat = directChat(alice, bob);
    const qint64 message = sendOk(alice, chat, {alicePhone.deviceId, bob.deviceId});
    const QString path = QStringLiteral("/api/chats/%1/messages/%2/reaction").arg(chat).arg(message);
    auto a2 = connect(alicePhone);
    auto b1 = connect(bob);

    // The first round sets a reaction, the second replaces it. The envelope is random each time,
    // so finding the new one in a list of size 1 proves that the old one is gone.
    for (int round = 0; round < 2; ++round) {
        const std::string envelope = b64(randomBytes(40));
        ASSERT_EQ(call(PUT, path, bob, Json{{"envelope", envelope}}).status, 200);
        for (auto *socket : {a2.get(), b1.get()}) { // the reacting user's devices too
            const auto frame = socket->next("reaction");
            ASSERT_TRUE(frame.has_value());
            // Read through the DTO to check that it parses, while the envelope is compared in the
            // raw frame.
            const ReactionFrame read = ReactionFrame::fromJson(J::of(*frame));
            EXPECT_EQ(read.userId, bob.userId);
            ASSERT_TRUE(read.reaction.has_value());
            EXPECT_EQ((*frame)["reaction"]["envelope"], envelope);
        }
        const Json seen = call(GET, QStringLiteral("/api/chats/%1/messages").arg(chat), alice).body["messages"][0];
        ASSERT_EQ(seen["reactions"].size(), 1u) << "one per user";
        EXPECT_EQ(seen["reactions"][0]["envelope"], envelope);
    }
    ASSERT_EQ(call(DELETE, path, bob).status, 200);
    const auto removed = b1->next("reaction");
    ASSERT_TRUE(removed.has_value());
    // A removal has the same frame type as a reaction and is told apart by the missing "reaction"
    // key.
    EXPECT_EQ(*removed, (Json{{"t", "reaction"}, {"chatId", chat}, {"messageId", message}, {"userId", bob.userId}}));
    // Removing twice is no error: the second call is answered with 200 but sends no frame.
    EXPECT_EQ(call(DELETE, path, bob).status, 200);
    EXPECT_TRUE(b1->quiet("reaction")) << "nothing to remove, nothing to tell";

    // Sizes are in bytes before encoding: 40 is accepted, 28 is too short and 257 too long.
    EXPECT_EQ(call(PUT, path, bob, Json{{"envelope", b64(randomBytes(28))}}).status, 400);
    EXPECT_EQ(call(PUT, path, bob, Json{{"envelope", b64(randomBytes(257))}}).status, 400);
    EXPECT_EQ(call(PUT, path, carol, Json{{"envelope", b64(randomBytes(40))}}).status, 403);
    // Once the message is deleted both calls give 404, even the DELETE that was answered with 200
    // while there was merely no reaction to remove.
    ASSERT_EQ(call(DELETE, QStringLiteral("/api/chats/%1/messages/%2").arg(chat).arg(message), alice).status, 200);
    EXPECT_EQ(call(PUT, path, bob, Json{{"envelope", b64(randomBytes(40))}}).status, 404);
    EXPECT_EQ(call(DELETE, path, bob).status, 404);
}

} // namespace
} // namespace tazu::test
