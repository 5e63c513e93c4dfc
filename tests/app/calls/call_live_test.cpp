/*
 * Plays whole calls between two or three logged-in clients through the live server and checks how
 * each call rings, connects and ends. A test logs its clients in, opens direct chats, wraps each
 * client in a phone, then starts, answers or drops calls and waits with spinUntil() for phases and
 * end texts. Results are read from both ends: the phones' sessions, the call records in a chat's
 * thread, and the server's log of frames and requests. Changed time limits have to be set before
 * the phone that uses them is made.
 */
#include "app/calls/call_client.h"
#include "app/calls/call_clock.h"
#include "app/calls/support/live_phone.h"
#include "app/rtc/rtp_drop.h"
#include "app/state/chats/chats_world.h"
#include "app/data/call_info.h"
#include "app/data/chat_message.h"
#include "app/state/chat_thread.h"
#include "protocol/api_error.h"
#include "support/run_sync.h"
#include "support/stderr_capture.h"

#include <QTest>

namespace tazu::test {
namespace {

// Adds two readers to the live world. callRecords() sees only what the client has loaded, so a
// test opens the thread and waits first; hints() asks the server and needs no client.
class CallLiveTest : public LiveCallWorld {
protected:
    // The call records in the chat's loaded thread, oldest first.
    static QList<CallInfo> callRecords(TazuClient &client, qint64 chat) {
        QList<CallInfo> records;
        for (const ChatsModel::Message &m : client.chats().thread(chat).messages) {
            // An entry may be null, have no content, or hold something other than a call, so all
            // three are tested before the last one is dereferenced.
            if (m && m->content && m->content->call()) {
                records.append(*m->content->call());
            }
        }
        return records;
    }

    // Hints of the signal frames that came in since `since`.
    QStringList hints(qint64 since = 0) {
        const Json entries = http()
                                 .control(QStringLiteral("GET"),
                                          QStringLiteral("/control/frames/log?since=%1").arg(since))
                                 .body["entries"];
        QStringList out;
        for (const Json &entry : entries) {
            // Only frames that reached the server count, not those it sent on, so a signal rung
            // out to two devices appears once. A signal without a hint becomes "-" and still takes
            // its place in the list.
            if (entry.value("t", std::string()) == "signal" && entry.value("dir", std::string()) == "in") {
                out.append(QString::fromStdString(entry.value("hint", std::string("-"))));
            }
        }
        return out;
    }
};

// Follows one call from ringing on two devices of the same account to its record in the chat. The
// device that did not answer must stop by itself, and the record must exist once although three
// phones took part.
TEST_F(CallLiveTest, BothDevicesRingOneAnswersAndTheCallerRecordsTheCall) {
    TazuClient &a = ready(slot(), QStringLiteral("alice_1"));
    ClientSlot &bobSlot = slot();
    TazuClient &b1 = ready(bobSlot, QStringLiteral("bobby_1"));
    TazuClient &b2 = newDevice(slot(), QStringLiteral("bobby_1"));
    const qint64 chat = direct(a, b1);
    // The chat was opened between the other two clients, so the second device learns of it
    // separately and must have it before the call names it.
    ASSERT_TRUE(spinUntil([&] { return b2.chats().byId(chat).has_value(); }));
    LivePhone &alice = phone(a);
    LivePhone &bob1 = phone(b1);
    LivePhone &bob2 = phone(b2);

    runSync(alice.calls->start(chat, b1.me()->user, false));
    ASSERT_TRUE(spinUntil([&] { return bob1.is(CallPhase::incoming) && bob2.is(CallPhase::incoming); }));
    ASSERT_TRUE(spinUntil([&] { return alice.calls->session() && alice.calls->session()->peerRinging; }));
    runSync(bob1.calls->accept());
    ASSERT_TRUE(spinUntil([&] { return bob2.endedWith(QStringLiteral("Ответ на другом устройстве")); }));
    ASSERT_TRUE(spinUntil([&] { return alice.is(CallPhase::active) && bob1.is(CallPhase::active); }));
    // Moves both clocks on by 1100 ms instead of waiting, so the recorded duration reaches at
    // least 1 second.
    for (LivePhone *p : {&alice, &bob1}) {
        p->clock->monotonicShift += 1100;
    }
    runSync(alice.calls->hangup());
    ASSERT_TRUE(spinUntil([&] { return bob1.endedWith(QStringLiteral("Звонок завершён")); }));

    runSync(b1.chats().openThread(chat));
    ASSERT_TRUE(spinUntil([&] { return !callRecords(b1, chat).isEmpty(); }));
    // The first record ends the wait above; the pause gives a wrongly written second one time to
    // arrive before the count is checked.
    spinFor(200);
    const QList<CallInfo> records = callRecords(b1, chat);
    ASSERT_EQ(records.size(), 1);
    const CallInfo *record = &records.first();
    EXPECT_FALSE(record->video);
    EXPECT_EQ(record->status, QStringLiteral("ended"));
    EXPECT_GE(record->dur, 1);
    const QStringList seen = hints();
    EXPECT_TRUE(seen.contains(QStringLiteral("call")));
    // One "end" comes from the answering device telling its account that the call was handled, the
    // other from Alice's hang-up. The log is read from its start, so both are in it.
    EXPECT_GE(seen.count(QStringLiteral("end")), 2) << seen.join(u',').toStdString() << ": handled and hang-up";
}

TEST_F(CallLiveTest, EachSideFetchesTheRelayListOnceAndAMalformedOneStillConnects) {
    TazuClient &a = ready(slot(), QStringLiteral("alice_1"));
    TazuClient &b = ready(slot(), QStringLiteral("bobby_1"));
    const qint64 chat = direct(a, b);
    // The server answers with an object where a list of servers belongs. The call must still
    // become active, without relays.
    control(QStringLiteral("/control/turn"), Json{{"iceServers", Json::parse(R"({"urls": "stun:h"})")}});
    LivePhone &alice = phone(a);
    LivePhone &bob = phone(b);
    StderrCapture stderrText;
    runSync(alice.calls->start(chat, b.me()->user, true));
    ASSERT_TRUE(spinUntil([&] { return bob.is(CallPhase::incoming); }));
    runSync(bob.calls->accept());
    ASSERT_TRUE(spinUntil([&] { return alice.is(CallPhase::active) && bob.is(CallPhase::active); }));
    const QByteArray printed = stderrText.text();
    // The bad list prints one line for each client, so two clients give 2; a second fetch by
    // either would show here and in the request counts below.
    EXPECT_EQ(printed.count("TURN: "), 2) << printed.toStdString();
    const Json entries = log(0);
    for (const TazuClient *client : {&a, &b}) {
        EXPECT_EQ(count(entries, QStringLiteral("GET"), QStringLiteral("/api/calls/turn"), client->me()->user.id), 1);
    }
    runSync(alice.calls->hangup());
    ASSERT_TRUE(spinUntil([&] { return bob.endedWith(QStringLiteral("Звонок завершён")); }));
}

// Runs the ways a call can fail to be answered one after another in the same world. Each case
// waits until the sessions are gone, so that no end screen or leftover call reaches into the next.
TEST_F(CallLiveTest, EndsAsATable) {
    TazuClient &a = ready(slot(), QStringLiteral("alice_1"));
    TazuClient &b = ready(slot(), QStringLiteral("bobby_1"));
    TazuClient &c = ready(slot(), QStringLiteral("carol_1"));
    const qint64 ab = direct(a, b);
    const qint64 cb = direct(c, b);
    LivePhone &alice = phone(a);
    LivePhone &bob = phone(b);
    LivePhone &carol = phone(c);

    // Declined.
    runSync(alice.calls->start(ab, b.me()->user, false));
    ASSERT_TRUE(spinUntil([&] { return bob.is(CallPhase::incoming); }));
    // runSync() passes the error of the refused start on to this block. ADD_FAILURE does not leave
    // the test, so the cases below still run if the second call is wrongly placed.
    try {
        runSync(alice.calls->start(ab, b.me()->user, false));
        ADD_FAILURE() << "a second call started";
    } catch (const ApiError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Уже идёт звонок"));
    }
    runSync(bob.calls->decline());
    ASSERT_TRUE(spinUntil([&] { return alice.endedWith(QStringLiteral("Звонок отклонён")); }));
    ASSERT_TRUE(spinUntil([&] { return !alice.calls->session() && !bob.calls->session(); }));

    // Busy: Bob is in a call with Carol.
    runSync(carol.calls->start(cb, b.me()->user, false));
    ASSERT_TRUE(spinUntil([&] { return bob.is(CallPhase::incoming); }));
    runSync(alice.calls->start(ab, b.me()->user, false));
    ASSERT_TRUE(spinUntil([&] { return alice.endedWith(QStringLiteral("Занято")); }));
    // Alice's attempt must leave the call that rings at Bob's alone: his session still belongs to
    // the chat with Carol.
    EXPECT_EQ(bob.calls->session()->chatId, cb);
    runSync(carol.calls->hangup());
    ASSERT_TRUE(spinUntil([&] { return !alice.calls->session() && !bob.calls->session(); }));

    // A peer whose only session was revoked, in a chat no call used yet.
    TazuClient &d = ready(slot(), QStringLiteral("dora_1"));
    const qint64 ad = direct(a, d);
    // Copied before the logout, because the call placed afterwards still needs to name her.
    const UserPublic dora = d.me()->user;
    runSync(d.logout());
    runSync(alice.calls->start(ad, dora, false));
    ASSERT_TRUE(spinUntil(
        [&] { return alice.endedWith(QStringLiteral("У собеседника нет устройства, где можно ответить")); }));
    ASSERT_TRUE(spinUntil([&] { return !alice.calls->session(); }));

    // No answer: signals to Bob vanish on the server.
    timings.ringMs = 1500;
    // Made after ringMs changed, so it gets the 1500 ms limit. The earlier manager is then
    // dropped, which leaves one manager on Alice's client to place the call and take its signals.
    LivePhone &hasty = phone(a);
    alice.calls.reset();
    http().control(QStringLiteral("POST"), QStringLiteral("/control/frames"),
                   Json{{"t", "signal"}, {"userId", idOf(b)}, {"mode", "drop"}});
    runSync(hasty.calls->start(ab, b.me()->user, false));
    ASSERT_TRUE(spinUntil([&] { return hasty.endedWith(QStringLiteral("Не отвечает")); }));
    EXPECT_FALSE(bob.calls->session());
}

TEST_F(CallLiveTest, LoggingOutWhileThePeerRingsEndsTheCallFirst) {
    TazuClient &a = ready(slot(), QStringLiteral("alice_1"));
    TazuClient &b = ready(slot(), QStringLiteral("bobby_1"));
    const qint64 chat = direct(a, b);
    LivePhone &alice = phone(a);
    LivePhone &bob = phone(b);
    runSync(alice.calls->start(chat, b.me()->user, false));
    ASSERT_TRUE(spinUntil([&] { return bob.is(CallPhase::incoming); }));
    // Logout has to finish the call before it completes: Alice's end text is checked right after
    // it without waiting, while Bob's arrives over the server and is waited for.
    runSync(a.logout());
    EXPECT_TRUE(alice.endedWith(QStringLiteral("Звонок отменён")));
    ASSERT_TRUE(spinUntil([&] { return bob.endedWith(QStringLiteral("Пропущенный звонок")); }));
}

// A short drop comes back through the caller's restart; a long one ends the
// call on the side that stopped hearing, and that side tells the other.
TEST_F(CallLiveTest, ADroppedLinkRecoversAndALostOneEnds) {
    // Recovery starts after 1 second and the call is given up after 10, which leaves room to see
    // the notice and lift the drop before the call is lost.
    timings.dropRecoveryMs = 1000;
    timings.lostMs = 10000;
    // Long enough to read both ends.
    timings.endScreenMs = timings.endScreenToneMs = timings.endScreenLongMs = 20000;
    TazuClient &a = ready(slot(), QStringLiteral("alice_1"));
    TazuClient &b = ready(slot(), QStringLiteral("bobby_1"));
    const qint64 chat = direct(a, b);
    LivePhone &alice = phone(a);
    LivePhone &bob = phone(b);
    runSync(alice.calls->start(chat, b.me()->user, false));
    ASSERT_TRUE(spinUntil([&] { return bob.is(CallPhase::incoming); }));
    runSync(bob.calls->accept());
    ASSERT_TRUE(spinUntil([&] { return alice.is(CallPhase::active) && bob.is(CallPhase::active); }));

    // The drops attach to the sessions' peer connections, so they can be made only once the call
    // is up. Dropping what one side sends makes the other side deaf.
    RtpDrop fromAlice(*alice.calls->session()->pc);
    RtpDrop fromBob(*bob.calls->session()->pc);
    const auto drop = [&](bool dropping) {
        fromAlice.setDropping(dropping);
        fromBob.setDropping(dropping);
    };
    drop(true);
    ASSERT_TRUE(spinUntil([&] { return alice.calls->session()->notice == QStringLiteral("Связь восстанавливается…"); },
                          20000));
    EXPECT_EQ(alice.calls->session()->restarts, 1);
    EXPECT_FALSE(bob.calls->session()->notice) << "only the caller restarts";
    drop(false);
    ASSERT_TRUE(spinUntil([&] { return !alice.calls->session()->notice; }, 20000));
    EXPECT_TRUE(alice.is(CallPhase::active) && bob.is(CallPhase::active));

    // Only Alice stops hearing, so hers is the limit that runs out: with both
    // deaf, the two limits end within moments of each other.
    fromBob.setDropping(true);
    // Waits far beyond the 10 second limit, as Alice first goes through another recovery attempt
    // before she gives up.
    ASSERT_TRUE(spinUntil([&] { return alice.endedWith(QStringLiteral("Связь потеряна")); }, 40000));
    EXPECT_TRUE(spinUntil([&] { return bob.endedWith(QStringLiteral("Звонок завершён")); }));
    runSync(b.chats().openThread(chat));
    ASSERT_TRUE(spinUntil([&] { return !callRecords(b, chat).isEmpty(); }));
    // The list runs oldest first, so last() is this call. It had been active, so losing the link
    // still records it as ended and not as missed or failed.
    EXPECT_EQ(callRecords(b, chat).last().status, QStringLiteral("ended"));
}

} // namespace
} // namespace tazu::test
