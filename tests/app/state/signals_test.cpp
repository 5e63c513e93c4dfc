// Peer signals between headless clients through the stand-in server.

#include "app/support/client_world.h"

#include "app/data/session_store.h"
#include "app/state/chats_model.h"
#include "app/state/e2e_model.h"
#include "e2e/e2e_engine.h"
#include "protocol/api_error.h"
#include "protocol/frame.h"
#include "support/run_sync.h"

namespace tazu::test {
namespace {

class Signals : public ClientWorld {
protected:
    // The stored session is dereferenced without a check, so the client must have signed in first.
    QString tokenOf(TazuClient &client) { return runSync(client.sessionStore().load())->token; }

    // The chat is made by a plain HTTP request under the client's token, so the client's own chat
    // list knows nothing of it until the load below.
    qint64 directChat(TazuClient &from, qint64 peerId) {
        const Response reply = http().call(QStringLiteral("POST"), QStringLiteral("/api/chats/direct"),
                                           Json{{"peerId", peerId}}, tokenOf(from));
        // ASSERT_EQ cannot be used in a function that returns a value, so a bad status is only
        // recorded here and the helper goes on.
        EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
        // Signals go only to members of a chat the client lists.
        runSync(from.chats().load());
        // A reply without an id gives 0, and the caller's later checks then run against chat 0.
        return reply.body.value("id", qint64(0));
    }

    // Every signal the client publishes, in order.
    static std::shared_ptr<QList<PeerSignal>> collect(TazuClient &client) {
        // The lambda keeps its own reference to the list, so the list outlives both the test's
        // handle and the connection, whichever ends last.
        auto got = std::make_shared<QList<PeerSignal>>();
        QObject::connect(&client, &TazuClient::peerSignal, [got](const PeerSignal &s) { got->append(s); });
        return got;
    }

    static bool online(TazuClient &client) {
        // Both conditions are needed: the socket can be online while the engine is still starting,
        // and signals arriving then are dropped.
        return spinUntil([&] { return client.connection() == RealtimeState::online && client.e2e().ready(); });
    }
};

TEST_F(Signals, NoEngineNoSignal) {
    // The client is opened but not registered, so it has no engine; chat 1 and peer 2 name nothing
    // real, because the call is expected to fail on the engine.
    ClientSlot &a = slot();
    TazuClient &client = open(a);
    try {
        (void)runSync(client.sendSignal(1, 2, Json{{"k", "offer"}}));
        // Without this line a sendSignal that returned normally would let the test pass.
        ADD_FAILURE();
    } catch (const ApiError &error) {
        EXPECT_EQ(error.status(), 503);
        EXPECT_EQ(error.code(), QStringLiteral("server_error"));
        EXPECT_EQ(error.message(), QStringLiteral("Шифрование ещё запускается — подождите секунду"));
    }
}

TEST_F(Signals, ArriveOnThePeersStreamInOrder) {
    ClientSlot &a = slot();
    ClientSlot &b = slot();
    TazuClient &alice = registered(a, QStringLiteral("alice"));
    TazuClient &bob = registered(b, QStringLiteral("bobby"));
    ASSERT_TRUE(online(alice) && online(bob));
    const qint64 chat = directChat(alice, bob.me()->user.id);
    const auto got = collect(bob);

    for (int i = 0; i < 5; ++i) {
        // runSync finishes each send before the next begins, so the sending order is fixed as n =
        // 0 to 4 and any disorder arises on the way.
        const bool sent = runSync(alice.sendSignal(chat, bob.me()->user.id, Json{{"k", "ice"}, {"n", i}}));
        EXPECT_TRUE(sent);
    }
    ASSERT_TRUE(spinUntil([&] { return got->size() == 5; }));
    for (int i = 0; i < 5; ++i) {
        const PeerSignal &s = got->at(i);
        EXPECT_EQ(s.chat(), chat);
        // peer() names the other side as the receiver sees it: the sender's user id, not the user
        // the signal was addressed to.
        EXPECT_EQ(s.peer(), alice.me()->user.id);
        EXPECT_EQ(s.device(), alice.e2e().engine()->deviceId());
        EXPECT_EQ(s.kind(), QStringLiteral("ice"));
        // The whole object is compared, so the chat id that PeerSignal::encode adds to the plain
        // text must be gone again by now.
        EXPECT_EQ(s.data(), (Json{{"k", "ice"}, {"n", i}})) << "without the chat key";
    }
}

TEST_F(Signals, OneTargetDeviceOnly) {
    ClientSlot &a = slot();
    ClientSlot &b1 = slot();
    ClientSlot &b2 = slot();
    TazuClient &alice = registered(a, QStringLiteral("alice"));
    TazuClient &bob = registered(b1, QStringLiteral("bobby"));
    TazuClient &bobAgain = open(b2);
    // The second client signs in to the existing account, so it shares bob's user id but has a
    // device id of its own. That makes two possible targets for one peer.
    ASSERT_FALSE(runSync(bobAgain.login(url(), QStringLiteral("bobby"), QStringLiteral("bobby-password"))));
    ASSERT_TRUE(online(alice) && online(bob) && online(bobAgain));
    const qint64 chat = directChat(alice, bob.me()->user.id);
    const auto first = collect(bob);
    const auto second = collect(bobAgain);

    // The last argument narrows the signal to one device; the hang-up below leaves it out and
    // reaches both.
    EXPECT_TRUE(runSync(alice.sendSignal(chat, bob.me()->user.id, Json{{"k", "ringing"}},
                                         bobAgain.e2e().engine()->deviceId())));
    ASSERT_TRUE(spinUntil([&] { return second->size() == 1; }));
    // An empty list here may only mean that nothing has arrived yet; the hang-up below settles it.
    EXPECT_TRUE(first->isEmpty());

    EXPECT_TRUE(runSync(alice.sendSignal(chat, bob.me()->user.id, Json{{"k", "hangup"}})));
    // The second device counts ringing and hang-up, the first only the hang-up.
    ASSERT_TRUE(spinUntil([&] { return first->size() == 1 && second->size() == 2; }));
    // A device's signals keep their order: the ringing, had it come here
    // too, would have come before the hang-up.
    EXPECT_EQ(first->at(0).kind(), QStringLiteral("hangup"));
}

TEST_F(Signals, PeerWithoutDevicesGetsNothing) {
    ClientSlot &a = slot();
    TazuClient &alice = registered(a, QStringLiteral("alice"));
    // An account whose device never published keys.
    const Response carol = http().call(
        QStringLiteral("POST"), QStringLiteral("/api/auth/register"),
        Json{{"username", "carol"},
             {"displayName", "Кэрол"},
             {"kdfSalt", QByteArray(16, 's').toBase64().toStdString()},
             {"kdfIterations", 100000},
             {"authKey", QByteArray(32, 'k').toBase64().toStdString()},
             {"identity", (QByteArray(1, '\x01') + QByteArray(64, 'i')).toBase64().toStdString()},
             {"device", {{"name", "Linux"}, {"platform", "linux"}}}});
    ASSERT_EQ(carol.status, 200) << carol.raw.toStdString();
    const qint64 carolId = carol.body["me"]["user"]["id"].get<qint64>();
    const qint64 chat = directChat(alice, carolId);
    // Marks the log after the chat has been set up, so that earlier requests stay out of the count
    // below.
    const qint64 since = log().back().value("seq", qint64(0));
    // A peer with no device to seal for is an ordinary false, unlike the missing engine, which
    // throws.
    EXPECT_FALSE(runSync(alice.sendSignal(chat, carolId, Json{{"k", "offer"}})));
    // The sender has to find out that there are no devices without asking for key bundles.
    EXPECT_EQ(count(log(since), QStringLiteral("GET"), QStringLiteral("/api/users/%1/bundles").arg(carolId)), 0);
}

TEST_F(Signals, BeforeTheEngineIsReadyDroppedSilentlyWithoutBlockingLaterOnes) {
    ClientSlot &a = slot();
    ClientSlot &b = slot();
    TazuClient &alice = registered(a, QStringLiteral("alice"));
    // Only the id is kept, because this client is closed below and a reference to it would dangle.
    const qint64 bobId = registered(b, QStringLiteral("bobby")).me()->user.id;
    ASSERT_TRUE(online(alice));
    const qint64 chat = directChat(alice, bobId);
    close(b);
    // The delay has to be in place before bob's client reopens. Holding one key request for 1500
    // ms opens a gap in which his socket is online but his engine is not ready.
    control(QStringLiteral("/control/delay"),
            Json{{"method", "GET"}, {"path", "/api/devices/keys"}, {"ms", 1500}, {"count", 1}});
    TazuClient &bob = open(b, true);
    const auto got = collect(bob);
    ASSERT_TRUE(spinUntil([&] { return bob.connection() == RealtimeState::online; }));
    // If the engine were ready already, the first signal would be opened normally and the test
    // would prove nothing.
    ASSERT_FALSE(bob.e2e().ready());

    testing::internal::CaptureStderr();
    // The send still reports true: the result speaks for the sender's side, not for whether the
    // receiver could open the signal.
    EXPECT_TRUE(runSync(alice.sendSignal(chat, bobId, Json{{"k", "offer"}, {"n", 1}})));
    // 300 ms of the 1500 ms delay let the first signal reach bob while his engine is still
    // starting.
    spinFor(300);
    ASSERT_TRUE(spinUntil([&] { return bob.e2e().ready(); }));
    EXPECT_TRUE(runSync(alice.sendSignal(chat, bobId, Json{{"k", "offer"}, {"n", 2}})));
    ASSERT_TRUE(spinUntil([&] { return !got->isEmpty(); }));
    // Leaves time for a late n = 1 to turn up, which would make the size 2 and fail the check
    // below.
    spinFor(200);
    const std::string printed = testing::internal::GetCapturedStderr();
    ASSERT_EQ(got->size(), 1);
    EXPECT_EQ(got->at(0).data()["n"], 2);
    // The next test shows that a reported drop prints a line with this word; a signal that comes
    // too early must not.
    EXPECT_EQ(printed.find("сигнал"), std::string::npos) << printed;
}

TEST_F(Signals, SignalNamingAnotherChatIsDroppedWithOneLine) {
    ClientSlot &a = slot();
    ClientSlot &b = slot();
    TazuClient &alice = registered(a, QStringLiteral("alice"));
    TazuClient &bob = registered(b, QStringLiteral("bobby"));
    ASSERT_TRUE(online(alice) && online(bob));
    const qint64 bobId = bob.me()->user.id;
    const qint64 chat = directChat(alice, bobId);
    const auto got = collect(bob);

    // Sealed for this chat's devices, but its plain text names another chat.
    const E2eEngine::Envelopes payloads = runSync(alice.e2e().engine()->sealSignal(
        chat, std::nullopt, PeerSignal::encode(Json{{"k", "offer"}}, chat + 1000), bobId));
    // The envelopes and the frame both carry the real chat id, and only the sealed text says chat
    // + 1000, so the mismatch shows only once the receiver has opened it.
    ASSERT_FALSE(payloads.isEmpty());
    testing::internal::CaptureStderr();
    // The frame goes straight to the socket because sendSignal takes a single chat id and could
    // not produce the mismatch.
    runSync(alice.realtime()->sendWhenOnline(Frame::signalSendFrame(chat, std::nullopt, payloads, bobId)));
    EXPECT_TRUE(runSync(alice.sendSignal(chat, bobId, Json{{"k", "offer"}, {"n", 2}})));
    // Signals from one device keep their order, so when n = 2 arrives the mismatched one has
    // already been dealt with and its line printed.
    ASSERT_TRUE(spinUntil([&] { return got->size() == 1; }));
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("сигнал: Сигнал из другого чата"), std::string::npos) << printed;
    EXPECT_EQ(got->at(0).data()["n"], 2) << "the chain went on";
}

// Signals wait their turn behind one the engine is still opening; a client
// destroyed meanwhile (the app quitting) opens none of them.
TEST_F(Signals, AClientGoneWhileSignalsWaitTheirTurnOpensNone) {
    ClientSlot &a = slot();
    ClientSlot &b = slot();
    TazuClient &alice = registered(a, QStringLiteral("alice"));
    TazuClient &bob = registered(b, QStringLiteral("bobby"));
    ASSERT_TRUE(online(alice) && online(bob));
    const qint64 aliceId = alice.me()->user.id;
    const qint64 chat = directChat(alice, bob.me()->user.id);

    // Bob seals a signal of his own: his engine waits for the server, so the
    // first frame waits for the engine and the second for the first. Nothing
    // runs the event loop until the client is gone.
    QCoro::Task<bool> sending = bob.sendSignal(chat, aliceId, Json{{"k", "offer"}});
    // A hand-made frame in the form the server would deliver. Its payload is no sealed message,
    // which does not matter as long as neither frame is opened.
    const Json frame{{"t", "signal"},
                     {"chatId", chat},
                     {"from", aliceId},
                     {"fromDevice", alice.e2e().engine()->deviceId()},
                     {"payload", QByteArray("not a session message").toBase64().toStdString()}};
    // _onFrame has to return with the signal merely queued; if it waited for the opening, runSync
    // would need the event loop and the set-up would fall apart.
    for (int i = 0; i < 2; ++i) {
        runSync(bob._onFrame(J::of(frame), false));
    }
    // Destroys the client with three things pending: its own send and the two queued signals.
    close(b);
    // The interrupted send must end with an error instead of hanging or touching the destroyed
    // client. The task is moved because a QCoro task cannot be copied.
    EXPECT_THROW((void)runSync(std::move(sending)), ApiError);
}

} // namespace
} // namespace tazu::test
