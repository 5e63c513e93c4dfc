// Sealing message keys for every device of a chat, delivery with its
// retries, peer signals and reachability.

#include "e2e_world.h"

#include "crypto/crypto_exception.h"
#include "protocol/api_error.h"

using namespace tazu;
using namespace tazu::test;

namespace {

// Sends messages, edits and signals between devices of a few accounts and checks who gets an
// envelope, of which type, and whether it opens. A send takes the chat's device list, seals the
// message key for the listed devices over their sessions, fetching a bundle where a session is
// missing, and posts the result. A 409 with the code "devices" makes the engine list and seal
// again. The device list and the sessions outlive a single send, so many tests count requests in
// the log to tell cached data from fetched data.
const QString kPost = QStringLiteral("POST");
const QString kMessages = QStringLiteral("/api/chats/*/messages");
const QString kChatDevices = QStringLiteral("/api/chats/*/devices");
const QString kSendBundles = QStringLiteral("/api/users/*/bundles");

class E2eSend : public E2eWorld {};

TEST_F(E2eSend, FirstMessageIsAPreKeyMessageAndTheReplyIsNot) {
    const ScenarioAccount alice = account();
    const ScenarioAccount bob = account();
    auto a1 = device(alice);
    auto b1 = device(bob);
    const qint64 chat = server().directChat(alice.userId, bob.userId);

    const MessageDto first = a1->send(chat, QStringLiteral("привет"));
    const MessageDto atBob = message(*b1, chat, first.id);
    ASSERT_TRUE(atBob.key);
    // Type 2 is an envelope with the pre-key head, type 1 one without it.
    EXPECT_EQ(envelopeType(*atBob.key), 2);
    // Opening the first message gives Bob's device its side of the session, so the reply below can
    // go out as type 1.
    EXPECT_EQ(b1->read(atBob), QStringLiteral("привет"));

    const MessageDto reply = b1->send(chat, QStringLiteral("и тебе"));
    const MessageDto atAlice = message(*a1, chat, reply.id);
    ASSERT_TRUE(atAlice.key);
    EXPECT_EQ(envelopeType(*atAlice.key), 1);
    // Alice's device must open the reply before it sends again: that is what marks its session as
    // answered and drops the pre-key head from the third message.
    EXPECT_EQ(a1->read(atAlice), QStringLiteral("и тебе"));

    // Alice's session has been answered: no pre-key head any more.
    const MessageDto third = a1->send(chat, QStringLiteral("как дела?"));
    EXPECT_EQ(envelopeType(*message(*b1, chat, third.id).key), 1);
    EXPECT_EQ(b1->read(message(*b1, chat, third.id)), QStringLiteral("как дела?"));
}

TEST_F(E2eSend, EveryDeviceOfThePeerAndTheSendersOtherDevicesGetAKeyNeverTheSender) {
    const ScenarioAccount alice = account();
    const ScenarioAccount bob = account();
    auto a1 = device(alice);
    auto a2 = device(alice);
    auto b1 = device(bob);
    auto b2 = device(bob);
    const qint64 chat = server().directChat(alice.userId, bob.userId);

    const MessageDto sent = a1->send(chat, QStringLiteral("всем"));
    // The sending device gets no envelope, so its own copy of the message carries no key.
    EXPECT_FALSE(message(*a1, chat, sent.id).key);
    for (TestDevice *reader : {a2.get(), b1.get(), b2.get()}) {
        SCOPED_TRACE(reader->deviceId());
        const MessageDto got = message(*reader, chat, sent.id);
        ASSERT_TRUE(got.key);
        EXPECT_EQ(reader->read(got), QStringLiteral("всем"));
    }
    // The sender reads its own message from its cache.
    EXPECT_EQ(a1->read(message(*a1, chat, sent.id)), QStringLiteral("всем"));
}

// Saved messages on a single device: nobody to seal for, still sent.
TEST_F(E2eSend, ChatWhoseOnlyDeviceIsThisOneSendsNoKeys) {
    const ScenarioAccount alice = account();
    auto a1 = device(alice);
    // A direct chat of an account with itself is its saved messages.
    const qint64 saved = server().directChat(alice.userId, alice.userId);
    const MessageDto sent = a1->send(saved, QStringLiteral("заметка"));
    // Accepted at once: an envelope for this device would be refused as extra.
    const QList<ServerLogEntry> posts = matching(control().log(), kPost, kMessages);
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].status, 200);
    EXPECT_EQ(a1->read(sent), QStringLiteral("заметка"));
}

// The cached device list misses a new device: the server refuses, the
// engine lists the devices again and the new device reads the message.
TEST_F(E2eSend, NewDeviceIsFoundAfterTheDevicesRefusal) {
    const ScenarioAccount alice = account();
    const ScenarioAccount bob = account();
    auto a1 = device(alice);
    auto b1 = device(bob);
    const qint64 chat = server().directChat(alice.userId, bob.userId);
    (void)a1->send(chat, QStringLiteral("до"));

    // This device registers after the send above has cached the chat's device list, so the next
    // send starts from a list without it.
    auto b2 = device(bob);
    control().clearLog();
    const MessageDto sent = a1->send(chat, QStringLiteral("после"));
    const QList<ServerLogEntry> posts = matching(control().log(), kPost, kMessages);
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts[0].status, 409);
    EXPECT_EQ(posts[1].status, 200);
    // The one listing belongs to the second attempt; the first used the cached list.
    EXPECT_EQ(matching(control().log(), QStringLiteral("GET"), kChatDevices).size(), 1);
    EXPECT_EQ(b2->read(message(*b2, chat, sent.id)), QStringLiteral("после"));
    // The second attempt seals for the whole list again, so the device known before can read the
    // message too.
    EXPECT_EQ(b1->read(message(*b1, chat, sent.id)), QStringLiteral("после"));
}

TEST_F(E2eSend, RefusalsEndTheDelivery) {
    struct Case {
        QString code;
        // How many posts the server is told to refuse; posts below is how many the engine is
        // expected to make.
        int refusals;
        int posts;
        QString message;
    };
    // Both cases answer 409, and the code decides. "devices" is tried again until the fourth
    // refusal, one first attempt and three more, and ends with a message about encryption.
    // "bad_request" ends after one post with the general server error.
    const QList<Case> cases{
        {QStringLiteral("devices"), 4, 4,
         QStringLiteral("Не удалось зашифровать для всех устройств собеседников — попробуйте ещё раз")},
        {QStringLiteral("bad_request"), 1, 1, QStringLiteral("Ошибка сервера")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        const ScenarioAccount alice = account();
        const ScenarioAccount bob = account();
        auto a1 = device(alice);
        auto b1 = device(bob);
        const qint64 chat = server().directChat(alice.userId, bob.userId);
        control().clearLog();
        control().fail(failureOf(kPost, kMessages, 409, c.refusals, c.code));
        try {
            (void)a1->send(chat, QStringLiteral("x"));
            ADD_FAILURE() << "sent";
        } catch (const ApiError &e) {
            EXPECT_EQ(e.status(), 409);
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(e.message(), c.message);
        }
        EXPECT_EQ(matching(control().log(), kPost, kMessages).size(), c.posts);
        // Removes failures left in the control so that they cannot reach the next case.
        control().reset();
    }
}

// A refusal naming a device under "reset" retires its session, so the next
// attempt starts a new one from a fresh bundle; what that device sent on the
// old session still opens.
TEST_F(E2eSend, ResetRefusalStartsANewSessionWithThatDevice) {
    const ScenarioAccount alice = account();
    const ScenarioAccount bob = account();
    auto a1 = device(alice);
    auto b1 = device(bob);
    const qint64 chat = server().directChat(alice.userId, bob.userId);
    const MessageDto first = a1->send(chat, QStringLiteral("1"));
    (void)b1->read(message(*b1, chat, first.id));
    (void)a1->read(message(*a1, chat, b1->send(chat, QStringLiteral("2")).id));
    // Sent on the old session and left unopened on purpose: it is read at the end, after that
    // session has been retired.
    const MessageDto unread = b1->send(chat, QStringLiteral("ещё не прочитано"));

    // One refusal whose body names Bob's device under "reset"; the second attempt is accepted.
    control().fail(failureOf(kPost, kMessages, 409, 1, QStringLiteral("devices"),
                             Json{{"reset", Json::array({b1->deviceId()})}}));
    control().clearLog();
    const MessageDto sent = a1->send(chat, QStringLiteral("3"));
    // The session with Bob's device was already in use, so without the reset no bundle would be
    // fetched at all.
    EXPECT_EQ(matching(control().log(), QStringLiteral("GET"), kSendBundles).size(), 1);
    const MessageDto got = message(*b1, chat, sent.id);
    // The earlier exchange had answered the old session, which would give type 1 here. Type 2
    // shows that the message opens a new one.
    EXPECT_EQ(envelopeType(*got.key), 2);
    EXPECT_EQ(b1->read(got), QStringLiteral("3"));
    EXPECT_EQ(a1->read(message(*a1, chat, unread.id)), QStringLiteral("ещё не прочитано"));
}

// A device that left the chat's list keeps its sessions: what it sent
// before still opens.
TEST_F(E2eSend, DeviceGoneFromTheChatKeepsItsSessions) {
    const ScenarioAccount alice = account();
    const ScenarioAccount bob = account();
    auto a1 = device(alice);
    auto b1 = device(bob);
    const qint64 chat = server().directChat(alice.userId, bob.userId);
    (void)b1->read(message(*b1, chat, a1->send(chat, QStringLiteral("1")).id));
    const MessageDto unread = b1->send(chat, QStringLiteral("последнее со старого устройства"));
    // From here on Bob's device has another id on the server, while the unread message still names
    // the old one as its sender.
    b1->reRegister();
    control().clearLog();
    const MessageDto sent = a1->send(chat, QStringLiteral("новому"));
    const QList<ServerLogEntry> posts = matching(control().log(), kPost, kMessages);
    // The first post is sealed for the retired device from the cached list and refused; the second
    // follows a new listing.
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts[0].status, 409) << "the retired device was still listed";
    EXPECT_EQ(b1->read(message(*b1, chat, sent.id)), QStringLiteral("новому"));
    // Opening this needs the session with the old device id, so dropping sessions along with
    // devices that left the list would lose the message.
    EXPECT_EQ(a1->read(message(*a1, chat, unread.id)), QStringLiteral("последнее со старого устройства"));
}

// An edit seals a new key for the devices of now, bound to the message as
// first sent, also when another device of the sender makes it.
TEST_F(E2eSend, EditFromAnotherDeviceKeepsTheFirstContext) {
    const ScenarioAccount alice = account();
    const ScenarioAccount bob = account();
    auto a1 = device(alice);
    auto a2 = device(alice);
    auto b1 = device(bob);
    const qint64 chat = server().directChat(alice.userId, bob.userId);
    const MessageDto sent = a1->send(chat, QStringLiteral("черновик"));
    // Opened before the edit, so that the first key is there to compare with the edited one.
    const QByteArray firstKey = *runSync(b1->engine().messageKey(message(*b1, chat, sent.id)));

    const MessageDto edited = a2->edit(message(*a2, chat, sent.id), QStringLiteral("чистовик"));
    EXPECT_TRUE(edited.editedAt);
    // The client id is part of what a body is sealed to. If the editing device put its own there,
    // readers could not open the new body.
    EXPECT_EQ(edited.clientId, sent.clientId);
    const MessageDto got = message(*b1, chat, sent.id);
    EXPECT_EQ(b1->read(got), QStringLiteral("чистовик"));
    EXPECT_NE(*runSync(b1->engine().messageKey(got)), firstKey);
    // The first device still has the key it made for the draft in its cache. That key does not
    // open the new body, so it has to take the envelope the editing device sealed for it.
    EXPECT_EQ(a1->read(message(*a1, chat, sent.id)), QStringLiteral("чистовик"));
    // The edit came over Bob's session with the editing device; his sessions
    // with both of Alice's devices still carry messages both ways.
    const MessageDto answer = b1->send(chat, QStringLiteral("ответ"));
    EXPECT_EQ(a1->read(message(*a1, chat, answer.id)), QStringLiteral("ответ"));
    EXPECT_EQ(a2->read(message(*a2, chat, answer.id)), QStringLiteral("ответ"));
    const MessageDto more = a1->send(chat, QStringLiteral("ещё"));
    EXPECT_EQ(b1->read(message(*b1, chat, more.id)), QStringLiteral("ещё"));
}

// The fan-out holds each message's ratchet step in order; the posts may
// still reach the server, or come back, in either order.
TEST_F(E2eSend, TwoSendsAnsweredInReverseOrderStillOpen) {
    // Held before the server, the posts arrive there in reverse order; held after it, they arrive
    // in order and only the answers are swapped.
    for (const auto where : {GatedTransport::Hold::beforeServer, GatedTransport::Hold::afterServer}) {
        SCOPED_TRACE(static_cast<int>(where));
        const ScenarioAccount alice = account();
        const ScenarioAccount bob = account();
        auto a1 = device(alice);
        auto b1 = device(bob);
        const qint64 chat = server().directChat(alice.userId, bob.userId);
        (void)b1->read(message(*b1, chat, a1->send(chat, QStringLiteral("0")).id));

        a1->gate().hold(kPost, kMessages, where);
        auto first = a1->engine().send(chat, QStringLiteral("c1"), {}, "первое");
        auto second = a1->engine().send(chat, QStringLiteral("c2"), {}, "второе");
        // Two held posts mean that both messages are already sealed, the first one step ahead of
        // the second.
        ASSERT_TRUE(spinUntil([&] { return a1->gate().held() == 2; }));
        // Later requests pass freely from here, while the two posts already held stay until
        // released.
        a1->gate().stopHolding();
        // Held posts count from 0 in the order they came, so this lets the second message go
        // first.
        a1->gate().release(1);
        const MessageDto two = runSync(std::move(second));
        a1->gate().release(0);
        const MessageDto one = runSync(std::move(first));

        // Bob's device opens the later step before the earlier one, so it must keep the key of the
        // step it skipped for the read that follows.
        EXPECT_EQ(b1->read(message(*b1, chat, two.id)), QStringLiteral("второе"));
        EXPECT_EQ(b1->read(message(*b1, chat, one.id)), QStringLiteral("первое"));
        EXPECT_EQ(a1->read(message(*a1, chat, one.id)), QStringLiteral("первое"));
    }
}

TEST_F(E2eSend, SignalsAreSealedForThePeersDevicesAndOpen) {
    const ScenarioAccount alice = account();
    const ScenarioAccount bob = account();
    auto a1 = device(alice);
    auto b1 = device(bob);
    auto b2 = device(bob);
    const qint64 chat = server().directChat(alice.userId, bob.userId);

    // Without a device id the signal is sealed for all of the user's devices in the chat.
    const auto all = runSync(a1->engine().sealSignal(chat, std::nullopt, "звонок", bob.userId));
    EXPECT_EQ(all.keys(), (QList<qint64>{b1->deviceId(), b2->deviceId()}));
    for (TestDevice *reader : {b1.get(), b2.get()}) {
        const auto plain =
            runSync(reader->engine().openSignal(alice.userId, a1->deviceId(), all.value(reader->deviceId())));
        EXPECT_EQ(plain, QByteArray("звонок"));
    }
    // With a device id the result holds that device alone, although Bob's other one is in the chat
    // as well.
    const auto one = runSync(a1->engine().sealSignal(chat, b2->deviceId(), "ответ", bob.userId));
    EXPECT_EQ(one.keys(), QList<qint64>{b2->deviceId()});
    EXPECT_EQ(runSync(b2->engine().openSignal(alice.userId, a1->deviceId(), one.value(b2->deviceId()))),
              QByteArray("ответ"));
    // A signal to oneself reaches one's other devices only.
    auto a2 = device(alice);
    // The cached list dates from before a2 registered; forgetting it makes the next seal fetch a
    // list that includes a2.
    a1->engine().forgetDevices(chat);
    const auto own = runSync(a1->engine().sealSignal(chat, std::nullopt, "мне", alice.userId));
    EXPECT_EQ(own.keys(), QList<qint64>{a2->deviceId()});
}

// No target in the cached list: the list is fetched once more, and still
// none gives an empty map without asking for bundles.
TEST_F(E2eSend, SignalWithoutTargetsRefetchesOnce) {
    const ScenarioAccount alice = account();
    const ScenarioAccount bob = account();
    const ScenarioAccount carol = account();
    auto a1 = device(alice);
    auto b1 = device(bob);
    const qint64 chat = server().directChat(alice.userId, bob.userId);
    (void)a1->send(chat, QStringLiteral("кеш"));

    struct Case {
        qint64 userId;
        std::optional<qint64> deviceId;
    };
    // Two ways to have no target: Carol has no device in this chat, and Bob has no device with
    // that id.
    for (const Case c : {Case{carol.userId, std::nullopt}, Case{bob.userId, b1->deviceId() + 1000}}) {
        control().clearLog();
        const auto envelopes = runSync(a1->engine().sealSignal(chat, c.deviceId, "x", c.userId));
        EXPECT_TRUE(envelopes.isEmpty());
        // The send above cached the list, so this request is the second look taken when the cached
        // list has no match.
        EXPECT_EQ(matching(control().log(), QStringLiteral("GET"), kChatDevices).size(), 1);
        EXPECT_TRUE(matching(control().log(), QStringLiteral("GET"), kSendBundles).isEmpty());
    }
}

TEST_F(E2eSend, ReachableSeesDevicesThatAppearedAfterCaching) {
    const ScenarioAccount alice = account();
    const ScenarioAccount bob = account();
    auto a1 = device(alice);
    const qint64 chat = server().directChat(alice.userId, bob.userId);
    // Bob has no device yet, and this answer leaves a list without one in the cache.
    EXPECT_FALSE(runSync(a1->engine().reachable(chat, bob.userId)));
    auto b1 = device(bob);
    control().clearLog();
    // A "no" from the cached list is not final: the list is fetched again before answering, which
    // finds the new device. A "yes" is answered from the cache, as the next call shows.
    EXPECT_TRUE(runSync(a1->engine().reachable(chat, bob.userId)));
    EXPECT_EQ(matching(control().log(), QStringLiteral("GET"), kChatDevices).size(), 1);
    // Now cached: no request.
    control().clearLog();
    EXPECT_TRUE(runSync(a1->engine().reachable(chat, bob.userId)));
    EXPECT_TRUE(control().log().isEmpty());
    a1->engine().forgetDevices(chat);
    EXPECT_TRUE(runSync(a1->engine().reachable(chat, bob.userId)));
    EXPECT_EQ(control().log().size(), 1);
}

// Sessions started in a fan-out are kept even when the server refuses the
// message for another reason.
TEST_F(E2eSend, SessionsStartedForARefusedMessageAreKept) {
    const ScenarioAccount alice = account();
    const ScenarioAccount bob = account();
    auto a1 = device(alice);
    auto b1 = device(bob);
    const qint64 chat = server().directChat(alice.userId, bob.userId);
    // Not a "devices" refusal, so the send is not tried again and the error reaches the caller.
    control().fail(failureOf(kPost, kMessages, 413, 1, QStringLiteral("too_large")));
    EXPECT_THROW((void)a1->send(chat, QStringLiteral("x")), ApiError);
    control().clearLog();
    const MessageDto sent = a1->send(chat, QStringLiteral("y"));
    // No bundle is fetched, so this message uses the session started for the refused one.
    EXPECT_TRUE(matching(control().log(), QStringLiteral("GET"), kSendBundles).isEmpty());
    // Bob's device never received the refused message, yet the next one on the same session opens.
    EXPECT_EQ(b1->read(message(*b1, chat, sent.id)), QStringLiteral("y"));
}

} // namespace
