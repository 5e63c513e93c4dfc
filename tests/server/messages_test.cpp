/*
 * Exercises the message API of chats: sending, paging, editing, deleting, history records and the
 * device lists that envelopes must match. Tests act through HTTP calls as one device of an account
 * and then look from the other side, by reading a page as another device or by taking frames from
 * a socket opened beforehand. Each send carries one envelope per receiving device, keyed by device
 * id, and the sending device is left out of that set. Much of the setup therefore consists of
 * registering several devices for one account, since the required set changes with each
 * registration or logout.
 */
#include "server/support/conversation_test.h"

#include "crypto/bytes.h"
#include "protocol/incoming_frames.h"
#include "protocol/message_dto.h"

namespace tazu::test {
namespace {

class MessagesTest : public ConversationTest {
protected:
    // The query is passed as raw text, which lets a test send limits and marks that the server
    // must refuse.
    Response page(const TestAccount &as, qint64 chatId, const QString &query) {
        return call(GET, QStringLiteral("/api/chats/%1/messages?%2").arg(chatId).arg(query), as);
    }
    // Every message of a page through the client's strict reader.
    static QList<MessageDto> readPage(const Response &reply) {
        QList<MessageDto> out;
        for (const auto &m : reply.body["messages"]) {
            out.append(MessageDto::fromJson(J::of(m)));
        }
        return out;
    }
};

TEST_F(MessagesTest, PagesWalkBothWaysWithHasMore) {
    const TestAccount alice = registered(QStringLiteral("alice_1"));
    const TestAccount bob = registered(QStringLiteral("bob_1"));
    const qint64 chat = directChat(alice, bob);
    QList<qint64> sent;
    for (int i = 0; i < 7; ++i) {
        // Senders alternate, Alice on even turns and Bob on odd ones, and the single key names the
        // other side's device because the sender needs no envelope for itself.
        sent.append(sendOk(i % 2 ? bob : alice, chat, {i % 2 ? alice.deviceId : bob.deviceId}));
    }
    // The paging checks below compare against sending order, so ids must grow with each message.
    ASSERT_TRUE(std::is_sorted(sent.cbegin(), sent.cend()));
    // Message 3 was sent on an odd turn, so Bob is its sender and may delete it. The gap shows
    // that pages are filled with visible messages: a limit of 4 still returns 4.
    ASSERT_EQ(call(DELETE, QStringLiteral("/api/chats/%1/messages/%2").arg(chat).arg(sent[3]), bob).status, 200);
    QList<qint64> visible = sent;
    visible.removeAt(3);

    const auto newest = page(bob, chat, QStringLiteral("limit=4"));
    ASSERT_EQ(newest.status, 200) << newest.raw.toStdString();
    // Six messages remain, so the newest four are positions 2 to 5, listed in ascending order.
    EXPECT_EQ(idsOf(newest), visible.mid(2));
    EXPECT_EQ(newest.body["hasMore"], true);
    EXPECT_EQ(readPage(newest).size(), 4);

    // Backwards from the oldest of the newest page: exclusive, no repeats.
    QList<qint64> walked = idsOf(newest);
    Response older = newest;
    // One pass is enough here: before the message at position 2 there are exactly two left, which
    // fills limit=2 while hasMore is false. A full page alone therefore does not mean that more
    // follows.
    while (older.body["hasMore"] == true) {
        older = page(bob, chat, QStringLiteral("before=%1&limit=2").arg(walked.first()));
        ASSERT_EQ(older.status, 200);
        // Each older page goes in front, so walked stays ascending and its first element is the
        // mark for the next request.
        walked = idsOf(older) + walked;
    }
    EXPECT_EQ(walked, visible);
    EXPECT_EQ(older.body["hasMore"], false);

    // Forwards from the start: the oldest ones after the mark, ascending.
    const auto first = page(alice, chat, QStringLiteral("after=0&limit=4"));
    EXPECT_EQ(idsOf(first), visible.mid(0, 4));
    EXPECT_EQ(first.body["hasMore"], true);
    const auto rest = page(alice, chat, QStringLiteral("after=%1&limit=4").arg(visible[3]));
    EXPECT_EQ(idsOf(rest), visible.mid(4));
    EXPECT_EQ(rest.body["hasMore"], false);
    // A mark at the last message is valid and gives an empty page with status fields intact, which
    // is what a client that is up to date receives.
    const auto none = page(alice, chat, QStringLiteral("after=%1").arg(visible.last()));
    EXPECT_TRUE(idsOf(none).isEmpty());
    EXPECT_EQ(none.body["hasMore"], false);
    // The default is the newest 50.
    EXPECT_EQ(idsOf(call(GET, QStringLiteral("/api/chats/%1/messages").arg(chat), alice)), visible);

    // Limits of 0 and 201 are refused rather than clamped, and before and after cannot be
    // combined.
    for (const char *bad : {"limit=0", "limit=201", "limit=x", "before=1&after=1", "before=-1"}) {
        EXPECT_EQ(page(alice, chat, QString::fromLatin1(bad)).status, 400) << bad;
    }
    const TestAccount carol = registered(QStringLiteral("carol_1"));
    EXPECT_EQ(page(carol, chat, QStringLiteral("limit=5")).status, 403);
    // An existing chat answers an outsider with 403, an id that belongs to no chat with 404.
    EXPECT_EQ(page(carol, chat + 100, QStringLiteral("limit=5")).status, 404);
}

TEST_F(MessagesTest, LateGroupMembersSeeOnlyWhatCameAfterThem) {
    const TestAccount alice = registered(QStringLiteral("alice_1"));
    const TestAccount bob = registered(QStringLiteral("bob_1"));
    const TestAccount carol = registered(QStringLiteral("carol_1"));
    const qint64 group = createGroup(alice, {bob});
    // Carol is not yet a member, so Bob's device is the full required set at this point.
    const qint64 before = sendOk(alice, group, {bob.deviceId});
    ASSERT_EQ(call(POST, QStringLiteral("/api/groups/%1/members").arg(group), alice,
                   Json{{"userIds", {carol.userId}}})
                  .status,
              200);
    // Once Carol has joined, her device belongs to the required set, and leaving it out would be
    // refused with 409.
    const qint64 after = sendOk(bob, group, {alice.deviceId, carol.deviceId});
    EXPECT_EQ(idsOf(page(carol, group, QStringLiteral("limit=50"))), QList<qint64>{after});
    EXPECT_EQ(idsOf(page(bob, group, QStringLiteral("limit=50"))), (QList<qint64>{before, after}));
    // Their envelope was never there: a reaction or a record on it is refused or skipped.
    EXPECT_EQ(call(PUT, QStringLiteral("/api/chats/%1/messages/%2/reaction").arg(group).arg(before), carol,
                   Json{{"envelope", b64(randomBytes(40))}})
                  .status,
              404);
    const auto chats = call(GET, QStringLiteral("/api/chats"), carol);
    ASSERT_EQ(chats.body["chats"].size(), 1u);
    // The chat list obeys the same boundary as the pages: the last message is the one sent after
    // Carol joined, and the earlier one is not counted as unread.
    EXPECT_EQ(chats.body["chats"][0]["lastMessage"]["id"], after);
    EXPECT_EQ(chats.body["chats"][0]["unread"], 1);
}

TEST_F(MessagesTest, EnvelopesMustNameExactlyTheChatsDevices) {
    const TestAccount alice = registered(QStringLiteral("alice_1"));
    const TestAccount alicePhone = registeredAgain(alice);
    const TestAccount bob = registered(QStringLiteral("bob_1"));
    const TestAccount bobLaptop = registeredAgain(bob);
    const TestAccount bobBare = signInAgain(bob); // never registered
    const TestAccount bobGone = registeredAgain(bob);
    const TestAccount carol = registered(QStringLiteral("carol_1"));
    // Logging out retires the device, so an envelope for it becomes an extra one although the
    // account is still in the chat.
    ASSERT_EQ(call(POST, QStringLiteral("/api/auth/logout"), bobGone).status, 200);
    const qint64 chat = directChat(alice, bob);

    // The device list of the chat is the set the check compares against.
    const auto listed = call(GET, QStringLiteral("/api/chats/%1/devices").arg(chat), alice);
    Json expected = Json::object();
    // The list includes the asking device, unlike the set a send must name. The signed-in but
    // unregistered device and the logged-out one are absent.
    expected[std::to_string(alice.userId)] = {alice.deviceId, alicePhone.deviceId};
    expected[std::to_string(bob.userId)] = {bob.deviceId, bobLaptop.deviceId};
    EXPECT_EQ(listed.body["devices"], expected);

    // This is the listed set without alice.deviceId, the device that sends. The cases below each
    // depart from it.
    const QList<qint64> required{alicePhone.deviceId, bob.deviceId, bobLaptop.deviceId};
    struct Case {
        const char *name;
        QList<qint64> keys;
        Json extra;
        Json missing;
    };
    const std::vector<Case> cases = {
        {"a member's device left out", {alicePhone.deviceId, bob.deviceId}, Json::array(), {bobLaptop.deviceId}},
        {"the sender's other device left out", {bob.deviceId, bobLaptop.deviceId}, Json::array(),
         {alicePhone.deviceId}},
        {"a device outside the chat", required + QList<qint64>{carol.deviceId}, {carol.deviceId}, Json::array()},
        {"the sending device itself", required + QList<qint64>{alice.deviceId}, {alice.deviceId}, Json::array()},
        {"a retired device", required + QList<qint64>{bobGone.deviceId}, {bobGone.deviceId}, Json::array()},
        {"an unregistered device", required + QList<qint64>{bobBare.deviceId}, {bobBare.deviceId}, Json::array()},
        {"nothing", {}, Json::array(), {alicePhone.deviceId, bob.deviceId, bobLaptop.deviceId}},
    };
    // Both directions are compared: a key without a matching device lands in extra, a device
    // without a key in missing. For example, sending no keys at all reports three missing devices
    // and nothing extra.
    for (const auto &c : cases) {
        const auto reply = send(alice, chat, keysFor(c.keys));
        EXPECT_EQ(reply.status, 409) << c.name;
        EXPECT_EQ(reply.code(), "devices") << c.name;
        EXPECT_EQ(reply.message(), "Список устройств чата изменился") << c.name;
        EXPECT_EQ(reply.body["details"], (Json{{"extra", c.extra}, {"reset", Json::array()}, {"missing", c.missing}}))
            << c.name;
    }
    // A refused send must store nothing, so the chat is still empty for Bob before the correct set
    // is accepted.
    EXPECT_TRUE(idsOf(call(GET, QStringLiteral("/api/chats/%1/messages").arg(chat), bob)).isEmpty());
    EXPECT_EQ(send(alice, chat, keysFor(required)).status, 200);

    // Saved messages on one registered device take no envelopes at all; a
    // second device of the account needs its own.
    const TestAccount dave = registered(QStringLiteral("dave_1"));
    const qint64 saved = directChat(dave, dave);
    EXPECT_EQ(send(dave, saved, Json::object()).status, 200);
    const TestAccount davePhone = registeredAgain(dave);
    // The empty set that was accepted a moment ago is now refused, because registering the second
    // device made an envelope for it required.
    EXPECT_EQ(send(dave, saved, Json::object()).status, 409);
    EXPECT_EQ(send(dave, saved, keysFor({davePhone.deviceId})).status, 200);
}

TEST_F(MessagesTest, AGapReportWantsAPreKeyEnvelopeUntilOneCame) {
    const TestAccount alice = registered(QStringLiteral("alice_1"));
    const TestAccount alicePhone = registeredAgain(alice);
    const TestAccount bob = registered(QStringLiteral("bob_1"));
    const TestAccount carol = registered(QStringLiteral("carol_1"));
    const qint64 chat = directChat(alice, bob);
    // These are the devices Alice's first device must address; the sends below use this complete
    // set, so a 409 can come only from the gap report.
    const QList<qint64> fromAlice{alicePhone.deviceId, bob.deviceId};

    struct Refusal {
        const char *name;
        Json device;
        int status;
    };
    // Bob sends these reports, so his own device id is the one refused as a device reporting on
    // itself. Carol's device exists but shares no chat with him.
    const std::vector<Refusal> refused = {
        {"own device", bob.deviceId, 400},
        {"zero", 0, 400},
        {"unknown device", 999999, 404},
        {"no shared chat", carol.deviceId, 403},
    };
    for (const auto &r : refused) {
        EXPECT_EQ(call(POST, QStringLiteral("/api/devices/no-session"), bob, Json{{"device", r.device}}).status,
                  r.status)
            << r.name;
    }
    for (int i = 0; i < 2; ++i) { // repeats change nothing
        ASSERT_EQ(
            call(POST, QStringLiteral("/api/devices/no-session"), bob, Json{{"device", alice.deviceId}}).status, 200);
    }

    // Bob's device has reported that it has no session with this sender, so an ordinary envelope
    // for it is refused and its id appears under reset. The two other lists stay empty because the
    // set itself is right.
    const auto refusedSend = send(alice, chat, keysFor(fromAlice));
    EXPECT_EQ(refusedSend.status, 409);
    EXPECT_EQ(refusedSend.body["details"],
              (Json{{"extra", Json::array()}, {"reset", {bob.deviceId}}, {"missing", Json::array()}}));
    // Only that sending device is concerned.
    EXPECT_EQ(send(alicePhone, chat, keysFor({alice.deviceId, bob.deviceId})).status, 200);

    Json keys = keysFor({alicePhone.deviceId});
    // Only the entry for Bob's device has to be of the pre-key kind; the phone's envelope stays
    // ordinary.
    keys[std::to_string(bob.deviceId)] = b64(envelope(true));
    const auto answered = send(alice, chat, keys);
    ASSERT_EQ(answered.status, 200) << answered.raw.toStdString();
    // The accepted pre-key envelope has cleared the report, so ordinary envelopes pass again.
    EXPECT_EQ(send(alice, chat, keysFor(fromAlice)).status, 200);

    // Edits are checked the same way.
    ASSERT_EQ(call(POST, QStringLiteral("/api/devices/no-session"), bob, Json{{"device", alice.deviceId}}).status, 200);
    const auto edit =
        call(PUT, QStringLiteral("/api/chats/%1/messages/%2").arg(chat).arg(answered.body["id"].get<qint64>()), alice,
             messageBody(QString(), keysFor(fromAlice)));
    EXPECT_EQ(edit.status, 409);
    // The braces make a JSON array with one element, matching the list form of reset.
    EXPECT_EQ(edit.body["details"]["reset"], Json{bob.deviceId});
}

TEST_F(MessagesTest, EveryDeviceOfEveryMemberGetsItsOwnCopy) {
    const TestAccount alice = registered(QStringLiteral("alice_1"));
    const TestAccount alicePhone = registeredAgain(alice);
    const TestAccount bob = registered(QStringLiteral("bob_1"));
    const TestAccount bobLaptop = registeredAgain(bob);
    const TestAccount carol = registered(QStringLiteral("carol_1"));
    const qint64 chat = directChat(alice, bob);
    // Carol has a chat with Bob but not with Alice, so her silent socket shows that frames go to
    // this chat's members and not to all of Bob's contacts.
    directChat(carol, bob);
    auto a1 = connect(alice);
    auto a2 = connect(alicePhone);
    auto b1 = connect(bob);
    // A second socket of the same device must receive the message too, with the same envelope,
    // since envelopes belong to devices and not to connections.
    auto b1again = connect(bob);
    auto b2 = connect(bobLaptop);
    auto c1 = connect(carol);

    const Json keys = keysFor({alicePhone.deviceId, bob.deviceId, bobLaptop.deviceId});
    const Json body = messageBody(uuidV4(), keys);
    const auto reply = call(POST, QStringLiteral("/api/chats/%1/messages").arg(chat), alice, body);
    ASSERT_EQ(reply.status, 200) << reply.raw.toStdString();
    // The sending device gets no envelope back, because none was made for it. It gets its history
    // record instead.
    EXPECT_FALSE(reply.body.contains("key"));
    EXPECT_EQ(reply.body["history"], body["history"]);
    EXPECT_EQ(reply.body["senderDevice"], alice.deviceId);

    // Describes what one socket should see. An empty key means that the field must be absent from
    // the frame, not merely null or blank.
    struct Expect {
        const char *name;
        TestSocket *socket;
        std::optional<Json> key;
        bool history;
    };
    // The history flag follows the account: both of Alice's devices get the sender's record, while
    // Bob's devices get an envelope alone.
    const std::vector<Expect> expected = {
        {"the sending device", a1.get(), std::nullopt, true},
        {"the sender's other device", a2.get(), keys[std::to_string(alicePhone.deviceId)], true},
        {"the peer", b1.get(), keys[std::to_string(bob.deviceId)], false},
        {"the peer's second socket", b1again.get(), keys[std::to_string(bob.deviceId)], false},
        {"the peer's other device", b2.get(), keys[std::to_string(bobLaptop.deviceId)], false},
    };
    for (const auto &e : expected) {
        const auto frame = e.socket->next("message");
        // The frame is dereferenced below, so a missing one has to end the test here.
        ASSERT_TRUE(frame.has_value()) << e.name;
        const MessageFrame read = MessageFrame::fromJson(J::of(*frame));
        EXPECT_EQ(read.m.id, reply.body["id"].get<qint64>()) << e.name;
        EXPECT_EQ((*frame)["m"]["body"], body["body"]) << e.name;
        EXPECT_EQ((*frame)["m"].contains("key"), e.key.has_value()) << e.name;
        if (e.key) {
            EXPECT_EQ((*frame)["m"]["key"], *e.key) << e.name;
        }
        EXPECT_EQ((*frame)["m"].contains("history"), e.history) << e.name;
        if (e.history) {
            EXPECT_EQ((*frame)["m"]["history"], body["history"]) << e.name;
        }
        // The single expected frame has been taken above, so another one still queued would be a
        // duplicate delivery.
        EXPECT_TRUE(e.socket->quiet("message", 0)) << e.name << ": only once";
    }
    EXPECT_TRUE(c1->quiet("message"));
}

TEST_F(MessagesTest, PagesCarryTheReadersEnvelopeAndTheUsersRecord) {
    const TestAccount alice = registered(QStringLiteral("alice_1"));
    const TestAccount bob = registered(QStringLiteral("bob_1"));
    const TestAccount bobLaptop = registeredAgain(bob);
    const TestAccount carol = registered(QStringLiteral("carol_1"));
    const qint64 chat = directChat(alice, bob);
    const Json keys = keysFor({bob.deviceId, bobLaptop.deviceId});
    const Json body = messageBody(uuidV4(), keys);
    const qint64 id = call(POST, QStringLiteral("/api/chats/%1/messages").arg(chat), alice, body).body["id"];
    // Reads the chat as the given device and returns its first message, which is the one sent
    // above. The same row thus appears differently for each reader.
    const auto only = [&](const TestAccount &as) {
        return call(GET, QStringLiteral("/api/chats/%1/messages").arg(chat), as).body["messages"][0];
    };
    EXPECT_EQ(only(bob)["key"], keys[std::to_string(bob.deviceId)]);
    EXPECT_EQ(only(bobLaptop)["key"], keys[std::to_string(bobLaptop.deviceId)]);
    EXPECT_FALSE(only(bob).contains("history"));
    EXPECT_EQ(only(alice)["history"], body["history"]);
    EXPECT_FALSE(only(alice).contains("key"));

    // A record one device of a user uploads is the user's.
    const std::string record = b64(historyRecord());
    const QString history = QStringLiteral("/api/chats/%1/history").arg(chat);
    // The second item names a message that does not exist. The request still succeeds, so an
    // unknown id is skipped without spoiling the valid item beside it.
    ASSERT_EQ(
        call(PUT, history, bob,
             Json{{"items", {{{"messageId", id}, {"record", record}}, {{"messageId", 999999}, {"record", record}}}}})
            .status,
        200);
    // The laptop uploaded nothing and still sees the record, while Alice's own record for the same
    // message is unchanged: there is one record per user and message.
    EXPECT_EQ(only(bobLaptop)["history"], record);
    EXPECT_EQ(only(alice)["history"], body["history"]);

    // An outsider gets 404 here, not the 403 that paging gives, and an empty item list does not
    // let the request through.
    EXPECT_EQ(call(PUT, history, carol, Json{{"items", Json::array()}}).status, 404);
    EXPECT_EQ(call(PUT, QStringLiteral("/api/chats/%1/history").arg(chat + 100), bob, Json{{"items", Json::array()}})
                  .status,
              404);
    // Random bytes are refused although the message and chat are right, so a record must have the
    // form that historyRecord() builds.
    EXPECT_EQ(call(PUT, history, bob, Json{{"items", {{{"messageId", id}, {"record", b64(randomBytes(60))}}}}}).status,
              400);
    Json many = Json::array();
    // The item is valid and merely repeated 501 times, which leaves the number of items as the
    // reason for the refusal.
    for (int i = 0; i < 501; ++i) {
        many.push_back({{"messageId", id}, {"record", record}});
    }
    EXPECT_EQ(call(PUT, history, bob, Json{{"items", many}}).status, 400);
}

TEST_F(MessagesTest, AnEditReplacesTheContentAndDropsWhatWasSealedForTheOldOne) {
    const TestAccount alice = registered(QStringLiteral("alice_1"));
    const TestAccount bob = registered(QStringLiteral("bob_1"));
    const qint64 chat = directChat(alice, bob);
    const qint64 id = sendOk(alice, chat, {bob.deviceId});
    const QString path = QStringLiteral("/api/chats/%1/messages/%2").arg(chat).arg(id);
    // Bob's record and his reaction are stored before the edits, so that the checks in the loop
    // can show both disappearing.
    ASSERT_EQ(call(PUT, QStringLiteral("/api/chats/%1/history").arg(chat), bob,
                   Json{{"items", {{{"messageId", id}, {"record", b64(historyRecord())}}}}})
                  .status,
              200);
    ASSERT_EQ(call(PUT, path + QStringLiteral("/reaction"), bob, Json{{"envelope", b64(randomBytes(40))}}).status, 200);
    auto b1 = connect(bob);

    qint64 lastEdit = 0;
    // Three edits in quick succession may fall within the same millisecond, which is the case
    // where a plain clock reading would not grow.
    for (int round = 0; round < 3; ++round) {
        // Fresh keys and body in each round let the comparisons below tell the new content from
        // that of the round before.
        const Json keys = keysFor({bob.deviceId});
        const Json body = messageBody(QString(), keys);
        const auto edited = call(PUT, path, alice, body);
        ASSERT_EQ(edited.status, 200) << edited.raw.toStdString();
        const qint64 editedAt = edited.body["editedAt"].get<qint64>();
        EXPECT_GT(editedAt, lastEdit) << "strictly growing, even within one millisecond";
        lastEdit = editedAt;
        const auto frame = b1->next("message_edit");
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ((*frame)["m"]["key"], keys[std::to_string(bob.deviceId)]);
        EXPECT_EQ((*frame)["m"]["body"], body["body"]);
        EXPECT_EQ((*frame)["m"]["editedAt"], editedAt);
        const Json seen = call(GET, QStringLiteral("/api/chats/%1/messages").arg(chat), bob).body["messages"][0];
        EXPECT_FALSE(seen.contains("history")) << "the peer's record opened the old key";
        EXPECT_FALSE(seen.contains("reactions"));
        // Alice's record survives because the edit brought a new one for her; the peer's is
        // dropped since it fitted the replaced content.
        EXPECT_EQ(call(GET, QStringLiteral("/api/chats/%1/messages").arg(chat), alice).body["messages"][0]["history"],
                  body["history"]);
    }
    // Edits must be announced as message_edit alone; a "message" frame would make a client show a
    // new message.
    EXPECT_TRUE(b1->quiet("message", 0));

    // The key set is the right one for Bob as a sender, so the 403 is about who wrote the message
    // and not about devices.
    EXPECT_EQ(call(PUT, path, bob, messageBody(QString(), keysFor({alice.deviceId}))).status, 403);
    ASSERT_EQ(call(DELETE, path, alice).status, 200);
    // A deleted message cannot be brought back by an edit, even by its sender with a correct key
    // set.
    EXPECT_EQ(call(PUT, path, alice, messageBody(QString(), keysFor({bob.deviceId}))).status, 404);
}

TEST_F(MessagesTest, AnEditFromAnotherDeviceIsOpenedWithThatDevicesSessions) {
    const TestAccount alice = registered(QStringLiteral("alice_1"));
    const TestAccount bob = registered(QStringLiteral("bob_1"));
    const TestAccount alice2 = registeredAgain(alice);
    const qint64 chat = directChat(alice, bob);
    // The original goes out from Alice's first device, so her second one needs an envelope, and in
    // the edit below the two swap roles.
    const qint64 id = sendOk(alice, chat, {bob.deviceId, alice2.deviceId});
    const QString path = QStringLiteral("/api/chats/%1/messages/%2").arg(chat).arg(id);
    auto b1 = connect(bob);

    const auto edited = call(PUT, path, alice2, messageBody(QString(), keysFor({bob.deviceId, alice.deviceId})));
    ASSERT_EQ(edited.status, 200) << edited.raw.toStdString();
    // The edit makes the second device the recorded sender. A reader picks the session by this
    // field, so the old value would point it to a session that did not produce the new envelopes.
    EXPECT_EQ(edited.body["senderDevice"], alice2.deviceId);
    const auto frame = b1->next("message_edit");
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ((*frame)["m"]["senderDevice"], alice2.deviceId);
    // The stored message must agree with the live frame, or a client that loads the page later
    // would try the wrong session.
    EXPECT_EQ(call(GET, QStringLiteral("/api/chats/%1/messages").arg(chat), bob).body["messages"][0]["senderDevice"],
              alice2.deviceId);
}

TEST_F(MessagesTest, ARepeatedClientIdIsOneMessage) {
    const TestAccount alice = registered(QStringLiteral("alice_1"));
    const TestAccount bob = registered(QStringLiteral("bob_1"));
    const qint64 chat = directChat(alice, bob);
    auto b1 = connect(bob);
    const auto first = send(alice, chat, keysFor({bob.deviceId}), QStringLiteral("client-1"));
    ASSERT_EQ(first.status, 200);
    ASSERT_TRUE(b1->next("message").has_value());
    // Same sender and client id but newly made content: the server keeps the id and creation time,
    // replaces the content and reports it as an edit. A client can thus retry a send without
    // producing a second message.
    const auto again = send(alice, chat, keysFor({bob.deviceId}), QStringLiteral("client-1"));
    ASSERT_EQ(again.status, 200);
    EXPECT_EQ(again.body["id"], first.body["id"]);
    EXPECT_EQ(again.body["createdAt"], first.body["createdAt"]);
    EXPECT_TRUE(again.body.contains("editedAt"));
    EXPECT_NE(again.body["body"], first.body["body"]);
    const auto edit = b1->next("message_edit");
    ASSERT_TRUE(edit.has_value());
    EXPECT_EQ((*edit)["m"]["body"], again.body["body"]);
    EXPECT_TRUE(b1->quiet("message"));
    EXPECT_EQ(idsOf(call(GET, QStringLiteral("/api/chats/%1/messages").arg(chat), bob)).size(), 1);
    // The same client id of another sender is another message.
    EXPECT_NE(send(bob, chat, keysFor({alice.deviceId}), QStringLiteral("client-1")).body["id"], first.body["id"]);

    ASSERT_EQ(call(DELETE, QStringLiteral("/api/chats/%1/messages/%2").arg(chat).arg(first.body["id"].get<qint64>()),
                   alice)
                  .status,
              200);
    // The client id stays taken after deletion. A late retry is refused with 409 instead of
    // reviving the message or creating a new one.
    const auto late = send(alice, chat, keysFor({bob.deviceId}), QStringLiteral("client-1"));
    EXPECT_EQ(late.status, 409);
    EXPECT_EQ(late.code(), "conflict");
}

TEST_F(MessagesTest, DeletingErasesAtOnceAndLeavesATombstoneAsLastMessage) {
    const TestAccount alice = registered(QStringLiteral("alice_1"));
    const TestAccount bob = registered(QStringLiteral("bob_1"));
    const TestAccount carol = registered(QStringLiteral("carol_1"));
    const qint64 chat = directChat(alice, bob);
    const qint64 id = sendOk(alice, chat, {bob.deviceId});
    const QString path = QStringLiteral("/api/chats/%1/messages/%2").arg(chat).arg(id);
    auto b1 = connect(bob);
    EXPECT_EQ(call(DELETE, path, bob).status, 403) << "a direct-chat peer cannot erase one's messages";
    EXPECT_EQ(call(DELETE, path, carol).status, 403);
    EXPECT_EQ(call(DELETE, QStringLiteral("/api/chats/%1/messages/999999").arg(chat), alice).status, 404);
    ASSERT_EQ(call(DELETE, path, alice).status, 200);
    // Repeating the delete gives 200 again, and the check of Bob's socket below shows that it
    // sends no second frame.
    EXPECT_EQ(call(DELETE, path, alice).status, 200);
    const auto frame = b1->next("message_delete");
    ASSERT_TRUE(frame.has_value());
    // The whole frame is compared, so it may carry nothing beyond its type and the two ids.
    EXPECT_EQ(*frame, (Json{{"t", "message_delete"}, {"chatId", chat}, {"id", id}}));
    EXPECT_TRUE(b1->quiet("message_delete"));

    // The chat list keeps the erased message as its last one, stripped of body and key, and no
    // longer counts it as unread for Bob.
    const Json row = call(GET, QStringLiteral("/api/chats"), bob).body["chats"][0];
    const Json last = row["lastMessage"];
    EXPECT_EQ(last["deleted"], true);
    EXPECT_FALSE(last.contains("body"));
    EXPECT_FALSE(last.contains("key"));
    EXPECT_EQ(row["unread"], 0);
    // The client's reader must accept a message without content when it is marked deleted.
    EXPECT_TRUE(MessageDto::fromJson(J::of(last)).deleted);
}

} // namespace
} // namespace tazu::test
