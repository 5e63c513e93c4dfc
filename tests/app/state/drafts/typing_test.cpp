// Typing indicators between headless clients through the stand-in server,
// with the throttle and the expiry shrunk to a fraction of a second.

#include "app/support/client_world.h"

#include "app/data/session_store.h"
#include "app/state/e2e_model.h"
#include "app/state/typing_indicators.h"
#include "protocol/incoming_frames.h"
#include "support/run_sync.h"

#include <QElapsedTimer>

namespace tazu::test {
namespace {

using namespace std::chrono_literals;

class Typing : public ClientWorld {
protected:
    // Throttle, expiry and prune period, in that order. Expiry is longer than the throttle, as in
    // the defaults, so someone who keeps typing renews the indicator before it runs out: a frame
    // every 400 ms against a life of 600 ms.
    static constexpr TypingTimings kFast{400ms, 600ms, 100ms};

    // The stored session is dereferenced unchecked, so the client must be signed in.
    QString tokenOf(TazuClient &client) { return runSync(client.sessionStore().load())->token; }

    // Calls the server over plain HTTP with the client's token, past the client's own models.
    // Returns the id of what was created, or 0 when the reply carries none.
    qint64 post(TazuClient &from, const QString &path, const Json &body) {
        const Response reply = http().call(QStringLiteral("POST"), path, body, tokenOf(from));
        EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
        return reply.body.value("id", qint64(0));
    }

    // Returns the outcome instead of asserting, so that a test can join several clients in one
    // ASSERT_TRUE and stop there.
    static bool online(TazuClient &client) {
        return spinUntil([&] { return client.connection() == RealtimeState::online; });
    }

    // Every typing frame the client's socket receives.
    static std::shared_ptr<QList<TypingFrame>> typingFrames(TazuClient &client) {
        // Shared with the lambda below, which stays connected after this function returns and
        // keeps the list alive as long as the connection does. Frames that came before the call
        // are not in it, so connect before the sender types.
        auto got = std::make_shared<QList<TypingFrame>>();
        QObject::connect(client.realtime(), &Realtime::frames, [got](const J &frame) {
            if (frame.strOrNull("t") == QStringLiteral("typing")) {
                got->append(TypingFrame::fromJson(frame));
            }
        });
        return got;
    }

    // The receiving side: each typing frame goes to `shown`.
    static void show(TazuClient &client, TypingIndicators &shown) {
        // Passing `shown` as the context object ends the connection when it is destroyed; the
        // lambda holds a reference to it and must not run after that.
        QObject::connect(client.realtime(), &Realtime::frames, &shown, [&shown](const J &frame) {
            if (frame.strOrNull("t") == QStringLiteral("typing")) {
                const TypingFrame f = TypingFrame::fromJson(frame);
                shown.onTyping(f.chatId, f.userId, f.kind);
            }
        });
    }
};

// The other tests run on shortened timings, so the defaults are pinned here.
TEST(TypingTimings, Production) {
    const TypingTimings timings;
    EXPECT_EQ(timings.throttle, 3s);
    EXPECT_EQ(timings.expiry, 6s);
    EXPECT_EQ(timings.prune, 1s);
}

TEST_F(Typing, OneFramePerThrottlePeriod) {
    ClientSlot &a = slot();
    ClientSlot &b = slot();
    TazuClient &alice = registered(a, QStringLiteral("alice"));
    TazuClient &bob = registered(b, QStringLiteral("bobby"));
    ASSERT_TRUE(online(alice) && online(bob));
    const qint64 chat = post(alice, QStringLiteral("/api/chats/direct"), Json{{"peerId", bob.me()->user.id}});
    const auto got = typingFrames(bob);
    TypingIndicators typing(alice, kFast);

    // Started just before the first send, so the wait further down is measured from the start of
    // the throttle period and not from the moment the frame arrived.
    QElapsedTimer clock;
    clock.start();
    typing.sendTyping(chat);
    spinFor(150);
    // About 150 ms after the first send, inside the 400 ms throttle, so it must produce no frame.
    typing.sendTyping(chat);
    ASSERT_TRUE(spinUntil([&] { return got->size() == 1; }));
    EXPECT_EQ(got->at(0).chatId, chat);
    EXPECT_EQ(got->at(0).userId, alice.me()->user.id);
    EXPECT_EQ(got->at(0).kind, QStringLiteral("text"));

    // Waits out only the rest of the period plus a margin. If 170 ms have passed, this spins for
    // 400 - 170 + 50 = 280 ms and the next send falls at about 450 ms.
    spinFor(int(kFast.throttle.count() - clock.elapsed()) + 50);
    typing.sendTyping(chat);
    ASSERT_TRUE(spinUntil([&] { return got->size() == 2; }));
    // Leaves time for a surplus frame to arrive before the final count.
    spinFor(200);
    EXPECT_EQ(got->size(), 2) << "the change within the throttle sent nothing";
}

TEST_F(Typing, GroupShowsTheLaterTypistAndCancelRemoves) {
    ClientSlot &a = slot();
    ClientSlot &b = slot();
    ClientSlot &c = slot();
    TazuClient &alice = registered(a, QStringLiteral("alice"));
    TazuClient &bob = registered(b, QStringLiteral("bobby"));
    TazuClient &carol = registered(c, QStringLiteral("carol"));
    ASSERT_TRUE(online(alice) && online(bob) && online(carol));
    const qint64 group = post(alice, QStringLiteral("/api/groups"),
                              Json{{"title", "Трое"}, {"memberIds", {bob.me()->user.id, carol.me()->user.id}}});
    TypingIndicators shown(bob, kFast);
    show(bob, shown);
    int heard = 0;
    QObject::connect(&shown, &TypingIndicators::changed, [&heard] { ++heard; });

    // Each sender has its own object and so its own throttle; Alice's frame does not hold back
    // Carol's.
    TypingIndicators fromAlice(alice, kFast);
    TypingIndicators fromCarol(carol, kFast);
    fromAlice.sendTyping(group);
    ASSERT_TRUE(spinUntil([&] { return shown.typingIn(group).has_value(); }));
    EXPECT_EQ(shown.typingIn(group)->userId, alice.me()->user.id);
    fromCarol.sendTyping(group);
    // A chat shows one typist at a time: Carol's frame replaces Alice's entry instead of standing
    // beside it.
    ASSERT_TRUE(spinUntil([&] { return shown.typingIn(group)->userId == carol.me()->user.id; }));
    EXPECT_EQ(shown.typingIn(group)->kind, QStringLiteral("text"));
    EXPECT_EQ(heard, 2);

    // This client only ever sends "text"; the cancel comes from a bare socket of Alice's.
    TestSocket socket;
    ASSERT_TRUE(socket.open(_server.port()));
    ASSERT_TRUE(socket.auth(tokenOf(alice)));
    // Sent as Alice while Carol is the one shown, so the removal does not depend on who is typing.
    socket.sendJson(Json{{"t", "typing"}, {"chatId", group}, {"kind", "cancel"}});
    ASSERT_TRUE(spinUntil([&] { return !shown.typingIn(group).has_value(); })) << "a cancel from anyone removes it";
    EXPECT_EQ(heard, 3);
}

TEST_F(Typing, ShownUntilExpiryThenPruned) {
    ClientSlot &a = slot();
    // No account is needed: the frames are handed to onTyping directly and nothing goes through
    // the server.
    TazuClient &client = open(a);
    TypingIndicators shown(client, kFast);
    int heard = 0;
    QObject::connect(&shown, &TypingIndicators::changed, [&heard] { ++heard; });

    QElapsedTimer clock;
    clock.start();
    shown.onTyping(4, 11, QStringLiteral("voice"));
    shown.onTyping(5, 12, QStringLiteral("text"));
    EXPECT_EQ(heard, 2);
    // Half of the 600 ms expiry, so both indicators must still be there.
    spinFor(300);
    ASSERT_TRUE(shown.typingIn(4).has_value());
    EXPECT_EQ(shown.typingIn(4)->kind, QStringLiteral("voice"));
    // At about 300 ms this moves the end of chat 5 to about 900 ms, while chat 4 still ends at
    // about 600 ms. The gap lets the two removals be told apart.
    shown.onTyping(5, 12, QStringLiteral("text")); // renewed: lives longer than chat 4's
    // Taken as a base because the renewal may or may not have been announced; the checks below
    // count only what comes after it.
    const int afterFrames = heard;

    // Each removal by the pruning timer is heard once.
    ASSERT_TRUE(spinUntil([&] { return heard == afterFrames + 1; }));
    const qint64 firstPruned = clock.elapsed();
    // The lower bound is exact, since nothing may vanish before its expiry. The upper one allows a
    // second on top for the pruning tick and a slow machine.
    EXPECT_GE(firstPruned, kFast.expiry.count());
    EXPECT_LT(firstPruned, kFast.expiry.count() + 1000) << "pruned within a tick or so";
    EXPECT_FALSE(shown.typingIn(4).has_value());
    EXPECT_TRUE(shown.typingIn(5).has_value());
    ASSERT_TRUE(spinUntil([&] { return heard == afterFrames + 2; }));
    EXPECT_FALSE(shown.typingIn(5).has_value());
    // Three pruning periods: a timer that still announced changes with nothing left to remove
    // would be heard.
    spinFor(int(kFast.prune.count()) * 3);
    EXPECT_EQ(heard, afterFrames + 2) << "no indicator left: pruning has stopped";
}

TEST_F(Typing, ClearEmptiesAndForgetsTheThrottle) {
    ClientSlot &a = slot();
    ClientSlot &b = slot();
    TazuClient &alice = registered(a, QStringLiteral("alice"));
    TazuClient &bob = registered(b, QStringLiteral("bobby"));
    ASSERT_TRUE(online(alice) && online(bob));
    const qint64 chat = post(alice, QStringLiteral("/api/chats/direct"), Json{{"peerId", bob.me()->user.id}});
    const auto got = typingFrames(bob);
    TypingIndicators typing(alice, kFast);

    // Gives clear an indicator to remove, while the send after it starts a throttle period for it
    // to forget.
    typing.onTyping(chat, bob.me()->user.id, QStringLiteral("text"));
    typing.sendTyping(chat);
    ASSERT_TRUE(spinUntil([&] { return got->size() == 1; }));
    typing.clear();
    EXPECT_FALSE(typing.typingIn(chat).has_value());
    // Sent to the same chat as soon as the first frame has arrived, normally well within 400 ms,
    // so a remembered throttle would swallow it and the second frame would not come.
    typing.sendTyping(chat);
    ASSERT_TRUE(spinUntil([&] { return got->size() == 2; })) << "a new account starts without a throttle";
}

} // namespace
} // namespace tazu::test
