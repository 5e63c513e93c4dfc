/*
 * Checks the WebSocket side of the server: the auth handshake, the codes that sockets are closed
 * with, and which sockets receive each kind of pushed frame. The delivery tests register accounts,
 * join some of them with a direct chat, connect sockets, trigger an event by frame or HTTP call,
 * and then expect the frame on some sockets and quiet on the others. Sockets must be connected
 * before the event, and an account left without a shared chat serves as the outsider. Several
 * sockets for one user, on one device or on two, show whether delivery goes by user, device or
 * connection.
 */
#include "server/support/server_test.h"
#include "server/support/test_socket.h"

#include "crypto/bytes.h"

#include <QDateTime>

namespace tazu::test {
namespace {

class RealtimeTest : public ServerTest {};

TEST_F(RealtimeTest, HelloCarriesTheAccountAndTheServerTime) {
    const TestAccount alice = registerUser(QStringLiteral("alice_1"));
    TestSocket socket;
    ASSERT_TRUE(socket.open(port()));
    // Frames before auth are ignored.
    socket.sendJson({{"t", "ping"}});
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const auto hello = socket.auth(alice.token);
    ASSERT_TRUE(hello.has_value());
    EXPECT_EQ((*hello)["me"]["user"]["id"], alice.userId);
    // The socket being greeted already counts, so the account is online in its own hello.
    EXPECT_EQ((*hello)["me"]["user"]["online"], true);
    EXPECT_EQ((*hello)["me"]["emailVerified"], false);
    const qint64 now = (*hello)["now"].get<qint64>();
    // The server reads its clock between the two local readings, so its value should fall between
    // them; each bound is widened by 1000 ms to leave room for small differences.
    EXPECT_GE(now, before - 1000);
    EXPECT_LE(now, QDateTime::currentMSecsSinceEpoch() + 1000);
    // A second auth on the same socket is ignored; junk is ignored too.
    socket.sendJson({{"t", "auth"}, {"token", "garbage"}});
    socket.sendText(QStringLiteral("not json"));
    socket.sendJson({{"t", "no_such_frame"}});
    // The same garbage token closes a fresh socket with 4003. Here the socket must stay open and
    // get no second hello, because it is already authenticated.
    EXPECT_TRUE(socket.quiet("hello"));
    EXPECT_TRUE(socket.isOpen());
}

TEST_F(RealtimeTest, RejectedTokensCloseWith4003) {
    const TestAccount alice = registerUser(QStringLiteral("alice_1"));
    // This token was valid until the logout below, so its case fails only if the server still
    // accepts ended sessions; the other tokens were never issued.
    const TestAccount gone = signInAgain(alice);
    ASSERT_EQ(http().call(POST, QStringLiteral("/api/auth/logout"), std::nullopt, gone.token).status, 200);
    const std::vector<std::pair<const char *, Json>> cases = {
        {"garbage", {{"t", "auth"}, {"token", "garbage"}}},
        {"unknown", {{"t", "auth"}, {"token", std::string(43, 'A')}}},
        {"revoked", {{"t", "auth"}, {"token", gone.token.toStdString()}}},
        {"no token", {{"t", "auth"}}},
        {"token of another type", {{"t", "auth"}, {"token", 5}}},
    };
    // Each case needs its own socket, since the expected outcome is that the connection ends.
    for (const auto &[name, frame] : cases) {
        TestSocket socket;
        ASSERT_TRUE(socket.open(port())) << name;
        socket.sendJson(frame);
        EXPECT_EQ(socket.closeCode(), 4003) << name;
        // Checked after the close code has arrived, when no hello can follow any more.
        EXPECT_FALSE(socket.next("hello", 0).has_value()) << name;
    }
}

// Covers two ways for a session to end: the laptop's is deleted from another device by its id, and
// the phone logs itself out. The sockets are connected first, because an ended token could not
// authenticate afterwards. The remaining socket belongs to the same user and must survive, so
// closing goes by device and not by account.
TEST_F(RealtimeTest, EndedSessionsLoseTheirOpenSocketsWith4003) {
    const TestAccount alice = registerUser(QStringLiteral("alice_1"));
    const TestAccount laptop = signInAgain(alice);
    const TestAccount phone = signInAgain(alice);
    auto keep = connect(alice);
    auto ended = connect(laptop);
    auto loggedOut = connect(phone);

    ASSERT_EQ(
        http().call(DELETE, QStringLiteral("/api/sessions/%1").arg(laptop.deviceId), std::nullopt, alice.token).status,
        200);
    EXPECT_EQ(ended->closeCode(), 4003);
    ASSERT_EQ(http().call(POST, QStringLiteral("/api/auth/logout"), std::nullopt, phone.token).status, 200);
    EXPECT_EQ(loggedOut->closeCode(), 4003);
    EXPECT_TRUE(keep->isOpen());
}

TEST_F(RealtimeTest, SignalReachesOnlyItsTargetDeviceWithTheTrueSender) {
    const TestAccount alice = registerUser(QStringLiteral("alice_1"));
    const TestAccount aliceLaptop = signInAgain(alice);
    const TestAccount bob = registerUser(QStringLiteral("bob_1"));
    const TestAccount bobLaptop = signInAgain(bob);
    const TestAccount carol = registerUser(QStringLiteral("carol_1"));
    const qint64 chat = directChat(alice, bob);
    // Makes Carol a contact of Bob without putting her in the chat under test. Her frame at the
    // end must therefore be dropped for lack of membership in that chat, not because the two are
    // strangers.
    directChat(carol, bob);
    auto a1 = connect(alice);
    auto a2 = connect(aliceLaptop);
    auto b1 = connect(bob);
    auto b2 = connect(bobLaptop);
    auto c1 = connect(carol);

    const std::string payload = b64(randomBytes(80));
    // The sender fields of the frame are not believed.
    a1->sendJson({{"t", "signal"},
                  {"chatId", chat},
                  {"to", bob.userId},
                  {"from", carol.userId},
                  {"fromDevice", carol.deviceId},
                  {"payloads", {{std::to_string(bob.deviceId), payload}}},
                  {"hint", "call"}});
    const auto got = b1->next("signal");
    ASSERT_TRUE(got.has_value());
    // The comparison covers the whole frame: from and fromDevice come from the session of a1
    // instead of Carol's ids, the payload map is reduced to the one entry for this device, and to
    // and hint are not passed on.
    EXPECT_EQ(*got, (Json{{"t", "signal"},
                          {"chatId", chat},
                          {"from", alice.userId},
                          {"fromDevice", alice.deviceId},
                          {"payload", payload}}));
    // Bob's laptop is a device of the target user, but the payload map has no entry for it, so it
    // gets nothing.
    EXPECT_TRUE(b2->quiet("signal"));
    EXPECT_TRUE(a1->quiet("signal", 0));
    EXPECT_TRUE(a2->quiet("signal", 0));
    EXPECT_TRUE(c1->quiet("signal", 0));

    // To one's own other device through a chat one is in.
    a1->sendJson(
        {{"t", "signal"},
         {"chatId", chat},
         {"to", alice.userId},
         {"payloads", {{std::to_string(aliceLaptop.deviceId), payload}, {std::to_string(alice.deviceId), payload}}}});
    const auto own = a2->next("signal");
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ((*own)["fromDevice"], alice.deviceId);
    // The map above also named the sending device. That entry is skipped while the laptop's is
    // delivered, so a sender gets no echo even when it addresses itself.
    EXPECT_TRUE(a1->quiet("signal"));

    // Dropped: a target outside the chat, a device of someone else, a sender outside the chat.
    a1->sendJson({{"t", "signal"},
                  {"chatId", chat},
                  {"to", carol.userId},
                  {"payloads", {{std::to_string(carol.deviceId), payload}}}});
    // The laptop belongs to a member of the chat, but not to the user named in "to". A device must
    // be owned by the target user; membership of its owner is not enough.
    a1->sendJson({{"t", "signal"},
                  {"chatId", chat},
                  {"to", bob.userId},
                  {"payloads", {{std::to_string(aliceLaptop.deviceId), payload}}}});
    c1->sendJson({{"t", "signal"},
                  {"chatId", chat},
                  {"to", bob.userId},
                  {"payloads", {{std::to_string(bob.deviceId), payload}}}});
    // The three sockets are the ones the dropped frames named, in the order the frames were sent:
    // Carol's device, Alice's laptop, Bob's device.
    EXPECT_TRUE(c1->quiet("signal"));
    EXPECT_TRUE(a2->quiet("signal", 0));
    EXPECT_TRUE(b1->quiet("signal", 0));
}

TEST_F(RealtimeTest, VaultAndBlobFramesReachOnlyTheUsersOtherDevices) {
    const TestAccount alice = registerUser(QStringLiteral("alice_1"));
    const TestAccount aliceLaptop = signInAgain(alice);
    const TestAccount bob = registerUser(QStringLiteral("bob_1"));
    directChat(alice, bob);
    auto a1 = connect(alice);
    // A second connection with the same token, and so the same device. It shows that the writing
    // device is left out as a whole, not just one of its sockets.
    auto a1again = connect(alice);
    auto a2 = connect(aliceLaptop);
    auto b1 = connect(bob);

    ASSERT_EQ(
        http()
            .call(PUT, QStringLiteral("/api/vault"), Json{{"version", 1}, {"blob", b64(randomBytes(64))}}, alice.token)
            .status,
        200);
    EXPECT_TRUE(a2->next("vault").has_value());
    EXPECT_TRUE(a1->quiet("vault", 200));
    EXPECT_TRUE(a1again->quiet("vault", 0));
    // Bob shares a chat with Alice, yet vault changes are not for contacts.
    EXPECT_TRUE(b1->quiet("vault", 0));

    // The direction is reversed: the laptop writes, so both sockets of the first device get the
    // frame and the laptop stays quiet.
    ASSERT_EQ(http()
                  .call(PUT, QStringLiteral("/api/me/blobs/stickers"), Json{{"version", 0}, {"blob", b64("x")}},
                        aliceLaptop.token)
                  .status,
              200);
    const auto first = a1->next("user_blob");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ((*first)["name"], "stickers");
    EXPECT_TRUE(a1again->next("user_blob").has_value());
    EXPECT_TRUE(a2->quiet("user_blob", 200));
    EXPECT_TRUE(b1->quiet("user_blob", 0));
}

TEST_F(RealtimeTest, PresenceGoesToContactsOnly) {
    const TestAccount alice = registerUser(QStringLiteral("alice_1"));
    const TestAccount bob = registerUser(QStringLiteral("bob_1"));
    const TestAccount carol = registerUser(QStringLiteral("carol_1"));
    directChat(alice, bob);
    // The observers connect before Bob so that his change from offline to online happens while
    // they listen. Carol shares no chat with him and must hear nothing throughout.
    auto a = connect(alice);
    auto c = connect(carol);

    auto b = connect(bob);
    const auto online = a->next("presence");
    ASSERT_TRUE(online.has_value());
    EXPECT_EQ(*online, (Json{{"t", "presence"}, {"userId", bob.userId}, {"online", true}}));
    // A second socket of the same user is not news.
    const TestAccount bobLaptop = signInAgain(bob);
    auto b2 = connect(bobLaptop);
    EXPECT_TRUE(a->quiet("presence"));

    // Presence belongs to the user, not the device. Dropping the first socket leaves the laptop
    // connected, so nothing is announced; only the end of the last one sends offline.
    b.reset();
    EXPECT_TRUE(a->quiet("presence"));
    b2.reset();
    const auto offline = a->next("presence");
    ASSERT_TRUE(offline.has_value());
    EXPECT_EQ((*offline)["online"], false);
    const qint64 lastSeen = (*offline)["lastSeenAt"].get<qint64>();
    EXPECT_TRUE(c->quiet("presence", 0));

    const auto profile = http().call(GET, QStringLiteral("/api/users/%1").arg(bob.userId), std::nullopt, alice.token);
    EXPECT_EQ(profile.body["online"], false);
    // The pushed time and the stored one must be identical, so a client may take either.
    EXPECT_EQ(profile.body["lastSeenAt"], lastSeen);
}

TEST_F(RealtimeTest, TypingGoesToTheOtherMembersOnly) {
    const TestAccount alice = registerUser(QStringLiteral("alice_1"));
    const TestAccount aliceLaptop = signInAgain(alice);
    const TestAccount bob = registerUser(QStringLiteral("bob_1"));
    const TestAccount carol = registerUser(QStringLiteral("carol_1"));
    const qint64 chat = directChat(alice, bob);
    auto a1 = connect(alice);
    auto a2 = connect(aliceLaptop);
    auto b = connect(bob);
    auto c = connect(carol);

    a1->sendJson({{"t", "typing"}, {"chatId", chat}, {"kind", "text"}, {"userId", carol.userId}});
    const auto typing = b->next("typing");
    ASSERT_TRUE(typing.has_value());
    // The frame sent named Carol as userId; the one delivered carries Alice, taken from the
    // socket's session.
    EXPECT_EQ(*typing, (Json{{"t", "typing"}, {"chatId", chat}, {"userId", alice.userId}, {"kind", "text"}}));
    // Alice's laptop is in the chat as well, but typing is not sent to the typist's own devices.
    EXPECT_TRUE(a2->quiet("typing"));
    a1->sendJson({{"t", "typing"}, {"chatId", chat}, {"kind", "dancing"}});
    c->sendJson({{"t", "typing"}, {"chatId", chat}, {"kind", "text"}});
    // One quiet check covers both frames above: an unknown kind from a member, and a valid kind
    // from someone outside the chat.
    EXPECT_TRUE(b->quiet("typing"));
    EXPECT_TRUE(a1->quiet("typing", 0));
}

TEST_F(RealtimeTest, ProfileChangesReachOwnSocketsAndContacts) {
    const TestAccount alice = registerUser(QStringLiteral("alice_1"));
    const TestAccount bob = registerUser(QStringLiteral("bob_1"));
    const TestAccount carol = registerUser(QStringLiteral("carol_1"));
    directChat(alice, bob);
    auto a = connect(alice);
    auto b = connect(bob);
    auto c = connect(carol);

    ASSERT_EQ(
        http()
            .call(PATCH, QStringLiteral("/api/me"),
                  Json{{"displayName", "  Алиса  "}, {"bio", "привет"}, {"style", {{"bg", {1, 2}}, {"fx", "snow"}}}},
                  alice.token)
            .status,
        200);
    // Alice's own socket gets the frame too, although her request caused it. The name arrives
    // without the surrounding spaces it was sent with, so trimming happens before the change is
    // announced.
    for (auto *socket : {a.get(), b.get()}) {
        const auto frame = socket->next("user");
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ((*frame)["user"]["displayName"], "Алиса");
        EXPECT_EQ((*frame)["user"]["bio"], "привет");
        EXPECT_EQ((*frame)["user"]["style"], (Json{{"bg", {1, 2}}, {"fx", "snow"}}));
    }
    EXPECT_TRUE(c->quiet("user", 0));
    // loginCodes alone is not a profile change; nor is repeating the same values.
    ASSERT_EQ(http().call(PATCH, QStringLiteral("/api/me"), Json{{"displayName", "Алиса"}}, alice.token).status, 200);
    // The name sent now equals the trimmed one already stored, so the request succeeds but nothing
    // is announced. Comparing with the earlier raw text, spaces included, would have counted as a
    // change.
    EXPECT_TRUE(b->quiet("user"));
}

TEST_F(RealtimeTest, ControlSurfaceClosesSockets) {
    const TestAccount alice = registerUser(QStringLiteral("alice_1"));
    const TestAccount bob = registerUser(QStringLiteral("bob_1"));
    auto a = connect(alice);
    auto b = connect(bob);
    // Closing by userId with a code hands that code to the client; closing by deviceId without one
    // cuts the connection. The returned count covers sockets, and each account has one open here.
    const auto closed =
        http().control(POST, QStringLiteral("/control/sockets/close"), Json{{"userId", alice.userId}, {"code", 1001}});
    EXPECT_EQ(closed.body["closed"], 1);
    EXPECT_EQ(a->closeCode(), 1001);
    EXPECT_TRUE(b->isOpen());
    const auto dropped =
        http().control(POST, QStringLiteral("/control/sockets/close"), Json{{"deviceId", bob.deviceId}});
    EXPECT_EQ(dropped.body["closed"], 1);
    // No close frame: the connection just ends.
    EXPECT_EQ(b->closeCode(), -1);
}

TEST_F(RealtimeTest, OversizedFramesCloseTheSocket) {
    const TestAccount alice = registerUser(QStringLiteral("alice_1"));
    auto socket = connect(alice);
    // 1024 * 1024 + 1 is 1048577 characters of one byte each in UTF-8, one byte over 1 MiB. Close
    // code 1009 is the WebSocket code for a message that is too big.
    socket->sendText(QString(1024 * 1024 + 1, QLatin1Char('x')));
    EXPECT_EQ(socket->closeCode(), 1009);
}

TEST_F(RealtimeTest, UpgradesElsewhereThanTheSocketPathAreRefused) {
    // A plain QWebSocket is used because TestSocket::open is given only a port, while this test
    // needs another path. The proxy is switched off so that system settings can't reroute the
    // loopback connection.
    QWebSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/me").arg(port())));
    // The condition is expected to stay false, so a passing run waits out the full limit here.
    EXPECT_FALSE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 1500));
    // The listener still serves.
    EXPECT_EQ(http().call(GET, QStringLiteral("/api/auth/prelogin?username=x_1234")).status, 200);
}

} // namespace
} // namespace tazu::test
