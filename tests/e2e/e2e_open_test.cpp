// Opening message keys: the cache, the account's history records, the
// queued ones and the envelope; history uploads and gap reports.

#include "conversation.h"

#include "crypto/crypto_exception.h"
#include "crypto/history_crypto.h"
#include "crypto/bytes.h"
#include "e2e/device_state.h"
#include "protocol/api_error.h"

#include <functional>

using namespace tazu;
using namespace tazu::test;

namespace {

const QString kOpenHistory = QStringLiteral("/api/chats/*/history");
const QString kNoSession = QStringLiteral("/api/devices/no-session");

QString cryptoFailure(TestDevice &device, const MessageDto &message) {
    try {
        (void)runSync(device.engine().messageKey(message));
    } catch (const TazuCryptoException &e) {
        return e.message();
    }
    return {};
}

using E2eOpen = Conversation<E2eWorld>;

// The sender's own message comes from the cache even while the chain is busy.
TEST_F(E2eOpen, OwnMessageIsAnsweredFromTheCacheWithoutTheChain) {
    auto a1 = device(alice);
    auto b1 = device(bob);
    const MessageDto sent = a1->send(chat, QStringLiteral("своё"));
    a1->gate().hold(QStringLiteral("GET"), QStringLiteral("/api/devices/keys"));
    auto busy = a1->engine().maintain();
    ASSERT_TRUE(spinUntil([&] { return a1->gate().held() == 1; }));
    MessageDto withoutHistory = sent;
    withoutHistory.history.reset();
    EXPECT_EQ(a1->read(withoutHistory), QStringLiteral("своё"));
    a1->gate().releaseAll();
    runSync(std::move(busy));
}

TEST_F(E2eOpen, SameMessageAskedTwiceAtOnceOpensItsEnvelopeOnce) {
    auto a1 = device(alice);
    auto b1 = device(bob, kNoAutoFlush);
    const MessageDto got = message(*b1, chat, a1->send(chat, QStringLiteral("x")).id);
    // Both wait on the chain behind an upkeep, so both reach the chain.
    b1->gate().hold(QStringLiteral("GET"), QStringLiteral("/api/devices/keys"));
    auto busy = b1->engine().maintain();
    ASSERT_TRUE(spinUntil([&] { return b1->gate().held() == 1; }));
    const int saves = b1->storage().saves();
    auto first = b1->engine().messageKey(got);
    auto second = b1->engine().messageKey(got);
    b1->gate().releaseAll();
    runSync(std::move(busy));
    const auto one = runSync(std::move(first));
    const auto two = runSync(std::move(second));
    ASSERT_TRUE(one);
    EXPECT_EQ(one, two);
    EXPECT_EQ(b1->storage().saves(), saves + 2) << "the upkeep and one opening";
    EXPECT_EQ(queued(*b1, chat), 1);
}

TEST_F(E2eOpen, LaterDeviceReadsTheSendersOwnHistoryRecord) {
    auto a1 = device(alice);
    auto b1 = device(bob);
    const MessageDto sent = a1->send(chat, QStringLiteral("раньше"));
    auto a2 = device(alice);
    const MessageDto got = message(*a2, chat, sent.id);
    EXPECT_FALSE(got.key);
    ASSERT_TRUE(got.history);
    EXPECT_EQ(a2->read(got), QStringLiteral("раньше"));
}

TEST_F(E2eOpen, LaterDeviceReadsTheRecordAnotherDeviceUploaded) {
    auto a1 = device(alice);
    auto b1 = device(bob);
    const MessageDto sent = a1->send(chat, QStringLiteral("для архива"));
    (void)b1->read(message(*b1, chat, sent.id));
    ASSERT_TRUE(spinUntil([&] { return queued(*b1, chat) == 0; })) << "the flush timer uploads the record";
    auto b2 = device(bob);
    const MessageDto got = message(*b2, chat, sent.id);
    EXPECT_FALSE(got.key);
    EXPECT_TRUE(got.history);
    EXPECT_EQ(b2->read(got), QStringLiteral("для архива"));
}

// After a restart the envelope is spent; the queued record still has the key,
// and it reaches the server at the next flush.
TEST_F(E2eOpen, RestartBeforeTheFlushKeepsTheKeyInTheQueue) {
    auto a1 = device(alice);
    auto b1 = device(bob, kNoAutoFlush);
    const MessageDto sent = a1->send(chat, QStringLiteral("до перезапуска"));
    (void)b1->read(message(*b1, chat, sent.id));
    b1->restart();
    EXPECT_EQ(queued(*b1, chat), 1);
    control().clearLog();
    EXPECT_EQ(b1->read(message(*b1, chat, sent.id)), QStringLiteral("до перезапуска"));
    EXPECT_TRUE(fromDevice(control().log(), b1->deviceId()).isEmpty());

    runSync(b1->engine().flushHistory());
    EXPECT_EQ(queued(*b1, chat), 0);
    auto b2 = device(bob);
    EXPECT_EQ(b2->read(message(*b2, chat, sent.id)), QStringLiteral("до перезапуска"));
}

TEST_F(E2eOpen, EditedMessageHasANewKeyAndReplacesItsQueuedRecord) {
    auto a1 = device(alice);
    auto b1 = device(bob, kNoAutoFlush);
    const MessageDto sent = a1->send(chat, QStringLiteral("v1"));
    const auto v1 = runSync(b1->engine().messageKey(message(*b1, chat, sent.id)));
    (void)a1->edit(sent, QStringLiteral("v2"));
    const MessageDto edited = message(*b1, chat, sent.id);
    EXPECT_EQ(b1->read(edited), QStringLiteral("v2"));
    EXPECT_NE(runSync(b1->engine().messageKey(edited)), v1);
    const auto queue = storedState(*b1).pendingHistory().value(chat);
    ASSERT_EQ(queue.size(), 1);
    EXPECT_EQ(HistoryCrypto::open(bob.vault.history(), queue[0].record, E2eEngine::contextOf(edited)),
              *runSync(b1->engine().messageKey(edited)));
}

// A record of the first version uploaded after the edit must not lock the
// message: its key does not open the new body, so the envelope is used.
TEST_F(E2eOpen, StaleHistoryRecordFallsThroughToTheEnvelope) {
    auto a1 = device(alice);
    auto b1 = device(bob, kNoAutoFlush);
    auto b2 = device(bob, kNoAutoFlush);
    const MessageDto sent = a1->send(chat, QStringLiteral("старое"));
    (void)b1->read(message(*b1, chat, sent.id));
    (void)a1->edit(sent, QStringLiteral("новое"));
    runSync(b1->engine().flushHistory());
    const MessageDto got = message(*b2, chat, sent.id);
    ASSERT_TRUE(got.history) << "the stale record is on the server";
    ASSERT_TRUE(got.key);
    EXPECT_EQ(b2->read(got), QStringLiteral("новое"));
    EXPECT_EQ(b1->read(message(*b1, chat, sent.id)), QStringLiteral("новое"));
}

TEST_F(E2eOpen, MessagesWithoutAKeyForThisDeviceGiveNone) {
    auto a1 = device(alice);
    auto b1 = device(bob);
    const MessageDto real = message(*b1, chat, a1->send(chat, QStringLiteral("x")).id);
    struct Case {
        const char *name;
        MessageDto message;
    };
    MessageDto deleted = real;
    deleted.deleted = true;
    MessageDto empty = real;
    empty.body.clear();
    MessageDto noKey = real;
    noKey.key.reset();
    noKey.history.reset();
    MessageDto noDevice = real;
    noDevice.senderDevice.reset();
    const int saves = b1->storage().saves();
    control().clearLog();
    for (const Case &c : {Case{"deleted", deleted}, Case{"empty", empty}, Case{"no key", noKey},
                          Case{"no sender device", noDevice}}) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(runSync(b1->engine().messageKey(c.message)));
    }
    EXPECT_EQ(b1->storage().saves(), saves);
    EXPECT_TRUE(fromDevice(control().log(), b1->deviceId()).isEmpty());
}

TEST_F(E2eOpen, KeyMadeForAnotherBodyIsRefusedAndQueuesNothing) {
    auto a1 = device(alice);
    auto b1 = device(bob, kNoAutoFlush);
    const MessageDto one = message(*b1, chat, a1->send(chat, QStringLiteral("1")).id);
    const MessageDto two = message(*b1, chat, a1->send(chat, QStringLiteral("2")).id);
    MessageDto swapped = one;
    swapped.body = two.body;
    EXPECT_EQ(cryptoFailure(*b1, swapped), QStringLiteral("Ключ пришёл не к этому сообщению"));
    EXPECT_EQ(queued(*b1, chat), 0);
}

// 500 or a lost connection keep the records for the next flush; 404 (the
// chat is gone or this user left it) drops them.
TEST_F(E2eOpen, HistoryUploadKeepsRecordsUntilDoneOrNotFound) {
    auto a1 = device(alice);
    auto b1 = device(bob, kNoAutoFlush);
    (void)b1->read(message(*b1, chat, a1->send(chat, QStringLiteral("x")).id));

    control().fail(failureOf(QStringLiteral("PUT"), kOpenHistory, 500));
    runSync(b1->engine().flushHistory());
    EXPECT_EQ(queued(*b1, chat), 1);

    b1->network().setOnline(false);
    runSync(b1->engine().flushHistory());
    EXPECT_EQ(queued(*b1, chat), 1);
    b1->network().setOnline(true);

    control().fail(failureOf(QStringLiteral("PUT"), kOpenHistory, 404, 1, QStringLiteral("not_found")));
    runSync(b1->engine().flushHistory());
    EXPECT_EQ(queued(*b1, chat), 0);
}

// A failed upload is tried again by itself, each wait longer up to the cap:
// with no new key, resume or upkeep, the record goes up once the server is
// back (within the cap, scaled here from a minute to milliseconds).
TEST_F(E2eOpen, FailedFlushIsRetriedUntilTheServerIsBack) {
    auto a1 = device(alice);
    auto b1 = device(bob, E2eTimings{.historyFlush = std::chrono::hours(1),
                                     .historyRetryFirst = std::chrono::milliseconds(10),
                                     .historyRetryMax = std::chrono::milliseconds(40)});
    (void)b1->read(message(*b1, chat, a1->send(chat, QStringLiteral("x")).id));

    b1->network().setOnline(false);
    runSync(b1->engine().flushHistory());
    spinFor(150);
    EXPECT_EQ(queued(*b1, chat), 1);

    b1->network().setOnline(true);
    EXPECT_TRUE(spinUntil([&] { return queued(*b1, chat) == 0; }));
}

// A record queued while an upload runs stays queued.
TEST_F(E2eOpen, RecordQueuedDuringAnUploadIsKept) {
    auto a1 = device(alice);
    auto b1 = device(bob, kNoAutoFlush);
    (void)b1->read(message(*b1, chat, a1->send(chat, QStringLiteral("1")).id));
    const MessageDto second = message(*b1, chat, a1->send(chat, QStringLiteral("2")).id);
    b1->gate().hold(QStringLiteral("PUT"), kOpenHistory);
    auto flushing = b1->engine().flushHistory();
    ASSERT_TRUE(spinUntil([&] { return b1->gate().held() == 1; }));
    (void)b1->read(second);
    b1->gate().releaseAll();
    runSync(std::move(flushing));
    const auto queue = storedState(*b1).pendingHistory().value(chat);
    ASSERT_EQ(queue.size(), 1);
    EXPECT_EQ(queue[0].messageId, second.id);
}

// The pending flush dies with the engine: after shutdown nothing is uploaded,
// the record stays saved and goes up after the next start.
TEST_F(E2eOpen, ShutdownStopsThePendingFlush) {
    auto a1 = device(alice);
    auto b1 = device(bob, E2eTimings{std::chrono::milliseconds(30)});
    (void)b1->read(message(*b1, chat, a1->send(chat, QStringLiteral("x")).id));
    b1->engine().shutdown();
    control().clearLog();
    spinFor(120);
    EXPECT_TRUE(matching(control().log(), QStringLiteral("PUT"), kOpenHistory).isEmpty());
    EXPECT_EQ(queued(*b1, chat), 1);
    b1->restart();
    runSync(b1->engine().flushHistory());
    EXPECT_EQ(queued(*b1, chat), 0);
}

TEST_F(E2eOpen, DroppedEngineNeverFlushes) {
    auto a1 = device(alice);
    const DeviceLogin login = server().signIn(bob.userId);
    auto storage = std::make_shared<MemoryStorage>();
    // The flush is due well after the drop even on a loaded machine, and the
    // wait after the drop lasts past it.
    auto engine = E2eEngine::create(bob.userId, {}, storage, login.transport, bob.vault,
                                    E2eTimings{std::chrono::milliseconds(400)});
    runSync(engine->start());
    const MessageDto sent = a1->send(chat, QStringLiteral("x"));
    MessageDto got;
    for (const MessageDto &m : server().messages(login.deviceId, chat)) {
        if (m.id == sent.id) {
            got = m;
        }
    }
    ASSERT_TRUE(runSync(engine->messageKey(got)));
    control().clearLog();
    engine.reset();
    spinFor(800);
    EXPECT_TRUE(fromDevice(control().log(), login.deviceId).isEmpty());
}

// Two messages that find no session: the first is reported once; the sender
// then has to start afresh, and its next message opens.
TEST_F(E2eOpen, GapReportMakesTheSenderStartANewSession) {
    auto a1 = device(alice);
    auto b1 = device(bob);
    converse(*a1, *b1);
    // Bob's device loses its state but keeps its server id.
    b1->storage().setStored(std::nullopt);
    b1->restart();
    const MessageDto lost1 = message(*b1, chat, a1->send(chat, QStringLiteral("потеряно 1")).id);
    const MessageDto lost2 = message(*b1, chat, a1->send(chat, QStringLiteral("потеряно 2")).id);
    EXPECT_EQ(envelopeType(*lost1.key), 1);
    control().clearLog();
    EXPECT_EQ(cryptoFailure(*b1, lost1), QStringLiteral("Нет сеанса с этим устройством"));
    EXPECT_EQ(cryptoFailure(*b1, lost2), QStringLiteral("Нет сеанса с этим устройством"));
    EXPECT_EQ(matching(control().log(), QStringLiteral("POST"), kNoSession).size(), 1);
    EXPECT_FALSE(storedState(*b1).sessions().contains(DeviceState::sessionKey(alice.userId, a1->deviceId())));

    const MessageDto fresh = a1->send(chat, QStringLiteral("снова"));
    const MessageDto got = message(*b1, chat, fresh.id);
    EXPECT_EQ(envelopeType(*got.key), 2);
    EXPECT_EQ(b1->read(got), QStringLiteral("снова"));
}

// A report that failed on the server's side or on the connection is sent
// again at the next gap; a refusal is final.
TEST_F(E2eOpen, FailedGapReportIsRetriedOnlyAfterServerOrConnectionFailures) {
    struct Case {
        int status; // 0: the connection is lost
        bool retried;
    };
    for (const Case c : {Case{500, true}, Case{0, true}, Case{403, false}}) {
        SCOPED_TRACE(c.status);
        auto a1 = device(alice);
        auto b1 = device(bob);
        converse(*a1, *b1);
        b1->storage().setStored(std::nullopt);
        b1->restart();
        const MessageDto lost1 = message(*b1, chat, a1->send(chat, QStringLiteral("1")).id);
        const MessageDto lost2 = message(*b1, chat, a1->send(chat, QStringLiteral("2")).id);
        if (c.status == 0) {
            b1->network().setOnline(false);
        } else {
            control().fail(failureOf(QStringLiteral("POST"), kNoSession, c.status));
        }
        (void)cryptoFailure(*b1, lost1);
        b1->network().setOnline(true);
        control().clearLog();
        (void)cryptoFailure(*b1, lost2);
        EXPECT_EQ(matching(control().log(), QStringLiteral("POST"), kNoSession).size(), c.retried ? 1 : 0);
        control().reset();
    }
}

TEST_F(E2eOpen, OwnDeviceAndInvalidIdsAreNeverReported) {
    auto a1 = device(alice);
    auto b1 = device(bob);
    converse(*a1, *b1);
    auto b2 = device(bob);
    // A normal message that b2 has no session for, claimed from impossible senders.
    const MessageDto real = message(*b1, chat, a1->send(chat, QStringLiteral("x")).id);
    control().clearLog();
    for (const qint64 sender : {b2->deviceId(), qint64(0), qint64(-4)}) {
        MessageDto forged = real;
        forged.senderDevice = sender;
        forged.history.reset();
        EXPECT_EQ(cryptoFailure(*b2, forged), QStringLiteral("Нет сеанса с этим устройством"));
    }
    EXPECT_TRUE(matching(control().log(), QStringLiteral("POST"), kNoSession).isEmpty());
}

TEST_F(E2eOpen, SignalThatIsNoSessionMessageGivesNone) {
    auto a1 = device(alice);
    auto b1 = device(bob);
    control().clearLog();
    for (const QByteArray &bytes : {QByteArray(), QByteArray("TS"), QByteArray("XX\x01\x01") + randomBytes(80),
                                    QByteArray("TS\x01\x03") + randomBytes(80)}) {
        EXPECT_FALSE(runSync(b1->engine().openSignal(alice.userId, a1->deviceId(), bytes)));
    }
    EXPECT_TRUE(control().log().isEmpty());
}

// A failed save after an opening leaves the key cached and the step in
// memory; the next successful save stores both.
TEST_F(E2eOpen, FailedSaveReachesTheCaller) {
    auto a1 = device(alice);
    auto b1 = device(bob, kNoAutoFlush);
    const MessageDto got = message(*b1, chat, a1->send(chat, QStringLiteral("x")).id);
    b1->storage().failSaves(1);
    EXPECT_THROW((void)runSync(b1->engine().messageKey(got)), StateError);
    EXPECT_EQ(b1->read(got), QStringLiteral("x"));
    const MessageDto next = message(*b1, chat, a1->send(chat, QStringLiteral("y")).id);
    EXPECT_EQ(b1->read(next), QStringLiteral("y"));
    EXPECT_EQ(queued(*b1, chat), 2);
}

// A body opens only as the message it was sealed for: another chat, sender
// or message, or a changed byte, is refused.
TEST_F(E2eOpen, ABodyOpensOnlyAsTheMessageItWasSealedFor) {
    auto a1 = device(alice);
    auto b1 = device(bob);
    const MessageDto got = message(*b1, chat, a1->send(chat, QStringLiteral("тело")).id);
    const std::optional<QByteArray> key = runSync(b1->engine().messageKey(got));
    ASSERT_TRUE(key);
    EXPECT_EQ(E2eEngine::openBody(*key, got), QStringLiteral("тело").toUtf8());
    const std::function<void(MessageDto &)> changes[] = {
        [](MessageDto &m) { m.chatId += 1; },
        [](MessageDto &m) { m.senderId += 1; },
        [](MessageDto &m) { m.clientId = QStringLiteral("другое"); },
        [](MessageDto &m) { m.body[m.body.size() - 1] = char(m.body.back() ^ 1); },
    };
    for (const auto &change : changes) {
        MessageDto moved = got;
        change(moved);
        EXPECT_THROW((void)E2eEngine::openBody(*key, moved), TazuCryptoException);
    }
}

} // namespace
