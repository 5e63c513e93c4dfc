// The notifier's ringing and missed-call notifications over two clients'
// real call engines on the stand-in server.
#include "app/app_lifecycle.h"
#include "app/calls/support/live_phone.h"
#include "app/state/chats/chats_world.h"
#include "app/notify/notifier.h"
#include "fixtures/client_needs.h"
#include "fixtures/recording_notify_platform.h"
#include "fixtures/recording_window.h"
#include "support/run_sync.h"

namespace tazu::test {
namespace {

// The call notifications among those shown (the call records in the chat notify as messages).
QList<Shown> callsOf(const QList<Shown> &shown, qint64 id) {
    QList<Shown> out;
    for (const Shown &one : shown) {
        if (one.id == id) {
            out << one;
        }
    }
    return out;
}

// The tests expect a call's notification id to be the chat id plus this offset: a call in chat 7
// would notify as 1000000007. Message notifications that land in the same list under other ids can
// then be told apart.
constexpr qint64 kCallIdOffset = 1000000000;

class CallNotifyTest : public ChatsWorld {
protected:
    void SetUp() override {
        ChatsWorld::SetUp();
        // Long enough to observe the ringing before it runs out, short enough for the unanswered
        // call below to time out while the test waits. The end screens are cut to 200 ms because
        // the test waits for both sessions to disappear between calls.
        timings.ringMs = 2500;
        timings.endScreenMs = 200;
        timings.endScreenToneMs = 200;
        timings.endScreenLongMs = 200;
    }

    CallTimings timings;
};

TEST_F(CallNotifyTest, ARingingCallIsNotifiedAwayAndLeavesAMissedCallWhenItTimesOut) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice_n"));
    TazuClient &bob = ready(slot(), QStringLiteral("bobby_n"));
    const qint64 chat = direct(bob, alice);
    const qint64 id = chat + kCallIdOffset;
    const QString bobName = bob.me()->user.displayName;
    LivePhone callee(alice, timings);
    LivePhone caller(bob, timings);
    auto owned = std::make_unique<RecordingNotifyPlatform>();
    // The notifier takes ownership through the move below, so this reference, taken first, is the
    // test's only way to the platform and holds only while the notifier lives.
    RecordingNotifyPlatform &platform = *owned;
    RecordingWindow window;
    AppLifecycle lifecycle;
    ClientNeeds needs(alice);
    Notifier notifier(needs.notifier(), *callee.calls, std::move(owned), window, lifecycle,
                      [] { return std::make_unique<RecordingTones>(); });
    runSync(notifier.start());
    // Going active and then inactive leaves the app running but not in front, the state in which a
    // ringing call has to be notified.
    lifecycle.setState(Qt::ApplicationActive);
    lifecycle.setState(Qt::ApplicationInactive);

    // Declined: the ringing notification goes and nothing takes its place.
    runSync(caller.calls->start(chat, alice.me()->user, true));
    ASSERT_TRUE(spinUntil([&] { return callee.is(CallPhase::incoming) && !platform.shown.isEmpty(); }));
    EXPECT_EQ(platform.shown, (QList<Shown>{{bobName, QStringLiteral("Входящий видеозвонок"), id, true}}));
    EXPECT_EQ(window.shows, 1) << "a ringing call brings the window forward";
    runSync(callee.calls->decline());
    ASSERT_TRUE(spinUntil([&] { return platform.cancelled == QList<qint64>{id}; }));
    // Both sessions must be gone before the next start, as the same two phones are used for all
    // three calls.
    ASSERT_TRUE(spinUntil([&] { return !caller.calls->session() && !callee.calls->session(); }));
    EXPECT_EQ(callsOf(platform.shown, id).size(), 1) << ::testing::PrintToString(platform.shown);

    // Unanswered: "Пропущенный звонок" under the same id.
    platform.shown.clear();
    runSync(caller.calls->start(chat, alice.me()->user, false));
    ASSERT_TRUE(spinUntil([&] { return callee.is(CallPhase::incoming) && !callsOf(platform.shown, id).isEmpty(); }));
    EXPECT_EQ(callsOf(platform.shown, id).value(0), (Shown{bobName, QStringLiteral("Входящий звонок"), id, true}));
    // Nobody answers, so the second entry arrives once the 2500 ms of ringing have passed.
    ASSERT_TRUE(spinUntil([&] { return callsOf(platform.shown, id).size() == 2; }));
    EXPECT_EQ(callsOf(platform.shown, id)[1], (Shown{bobName, QStringLiteral("Пропущенный звонок"), id, false}));
    // Unlike shown, this list was not cleared: the first id is from the declined call, the second
    // from the one that timed out.
    EXPECT_EQ(platform.cancelled, (QList<qint64>{id, id}));
    ASSERT_TRUE(spinUntil([&] { return !caller.calls->session() && !callee.calls->session(); }));

    // In front: only the window comes forward.
    platform.shown.clear();
    lifecycle.setState(Qt::ApplicationActive);
    // The counter runs on over the whole test, so only the difference counts.
    const int shows = window.shows;
    runSync(caller.calls->start(chat, alice.me()->user, false));
    ASSERT_TRUE(spinUntil([&] { return callee.is(CallPhase::incoming); }));
    EXPECT_EQ(window.shows, shows + 1);
    runSync(callee.calls->decline());
    ASSERT_TRUE(spinUntil([&] { return !caller.calls->session() && !callee.calls->session(); }));
    // Looked at after the call is over, so a notification from the ringing or from the decline
    // would be found here.
    EXPECT_TRUE(callsOf(platform.shown, id).isEmpty());
}

} // namespace
} // namespace tazu::test
