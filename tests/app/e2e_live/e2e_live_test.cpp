// The engine's scenarios against the real stand-in server, each device
// reaching it through the client's own engine transport; the server's
// control surface stands in for the in-memory server's control.

#include "stand_in_server.h"

#include "e2e/e2e_world.h"
#include "server/support/dev_server_process.h"
#include "support/run_sync.h"

#include "protocol/api_error.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

const QString kPost = QStringLiteral("POST");
const QString kMessages = QStringLiteral("/api/chats/*/messages");
const QString kChatDevices = QStringLiteral("/api/chats/*/devices");

// Each test gets a server process with its own empty data folder, so accounts, chats and the
// request log start fresh.
class E2eLive : public ::testing::Test {
protected:
    // The process starts first because the ports and the control token are read from it
    // afterwards. A failed assertion leaves SetUp and gtest skips the test body, but TearDown
    // still runs, then with _server null.
    void SetUp() override {
        ASSERT_TRUE(_dir.isValid());
        ASSERT_TRUE(_process.start(_dir.filePath(QStringLiteral("data")))) << _process.errors().toStdString();
        _http = std::make_unique<ServerClient>(_process.port());
        _http->setControl(_process.controlPort(), _process.controlToken());
        _server = std::make_unique<StandInServer>(*_http, _process.port());
    }
    // The test's devices are gone by now, being locals of its body. They have to be, as their
    // transports point to Api objects that _server owns. The process stops last so that closing
    // sessions still have a server.
    void TearDown() override {
        // Closing the sessions ends uploads still under way (a history flush
        // after the last send); their coroutines finish on the event loop.
        _server.reset();
        spinFor(100);
        _process.stop();
    }

    ScenarioServer &server() { return *_server; }
    ServerControl &control() { return server().control(); }
    TestAccount account() {
        AccountVault vault = AccountVault::generate();
        const qint64 id = server().addUser(vault);
        return TestAccount{id, std::move(vault)};
    }
    std::unique_ptr<TestDevice> device(const TestAccount &owner) {
        auto made = std::make_unique<TestDevice>(server(), owner, kFastTimings);
        made->start();
        return made;
    }
    // Finds the message as this reader's session sees it, since key and history differ between
    // devices. A missing message is a non-fatal failure with an empty MessageDto, so the caller's
    // next checks still run.
    MessageDto message(TestDevice &reader, qint64 chatId, qint64 id) {
        for (const MessageDto &m : reader.messages(chatId)) {
            if (m.id == id) {
                return m;
            }
        }
        ADD_FAILURE() << "no message " << id;
        return {};
    }

    // Members are destroyed in reverse, and this order relies on it: _server holds a reference to
    // *_http, and the process keeps its data inside _dir.
    QTemporaryDir _dir;
    DevServerProcess _process;
    std::unique_ptr<ServerClient> _http;
    std::unique_ptr<StandInServer> _server;
};

TEST_F(E2eLive, FirstMessageIsAPreKeyMessageAndTheReplyIsNot) {
    const TestAccount alice = account();
    const TestAccount bob = account();
    auto a1 = device(alice);
    auto b1 = device(bob);
    const qint64 chat = server().directChat(alice.userId, bob.userId);

    const MessageDto first = a1->send(chat, QStringLiteral("привет"));
    const MessageDto atBob = message(*b1, chat, first.id);
    ASSERT_TRUE(atBob.key);
    EXPECT_EQ(envelopeType(*atBob.key), 2);
    // Bob reads before he replies: opening the pre-key message gives his device the session that
    // makes the reply type 1 instead of 2.
    EXPECT_EQ(b1->read(atBob), QStringLiteral("привет"));

    const MessageDto reply = b1->send(chat, QStringLiteral("и тебе"));
    const MessageDto atAlice = message(*a1, chat, reply.id);
    ASSERT_TRUE(atAlice.key);
    EXPECT_EQ(envelopeType(*atAlice.key), 1);
    EXPECT_EQ(a1->read(atAlice), QStringLiteral("и тебе"));
}

TEST_F(E2eLive, EveryDeviceOfThePeerAndTheSendersOtherDevicesGetAKey) {
    const TestAccount alice = account();
    const TestAccount bob = account();
    auto a1 = device(alice);
    auto a2 = device(alice);
    auto b1 = device(bob);
    auto b2 = device(bob);
    const qint64 chat = server().directChat(alice.userId, bob.userId);

    const MessageDto sent = a1->send(chat, QStringLiteral("всем"));
    EXPECT_FALSE(message(*a1, chat, sent.id).key);
    for (TestDevice *reader : {a2.get(), b1.get(), b2.get()}) {
        SCOPED_TRACE(reader->deviceId());
        const MessageDto got = message(*reader, chat, sent.id);
        ASSERT_TRUE(got.key);
        EXPECT_EQ(reader->read(got), QStringLiteral("всем"));
    }
}

TEST_F(E2eLive, NewDeviceIsFoundAfterTheDevicesRefusal) {
    const TestAccount alice = account();
    const TestAccount bob = account();
    auto a1 = device(alice);
    auto b1 = device(bob);
    const qint64 chat = server().directChat(alice.userId, bob.userId);
    (void)a1->send(chat, QStringLiteral("до"));

    // b2 signs in after a1 has sent to this chat, so the next send still leaves b2 out. The server
    // answers 409, a1 asks for the chat's devices once and sends again. The log is cleared after
    // b2 is up so that only this send is counted.
    auto b2 = device(bob);
    control().clearLog();
    const MessageDto sent = a1->send(chat, QStringLiteral("после"));
    const QList<ServerLogEntry> posts = matching(control().log(), kPost, kMessages);
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts[0].status, 409);
    EXPECT_EQ(posts[1].status, 200);
    EXPECT_EQ(matching(control().log(), QStringLiteral("GET"), kChatDevices).size(), 1);
    EXPECT_EQ(b2->read(message(*b2, chat, sent.id)), QStringLiteral("после"));
}

TEST_F(E2eLive, InjectedRefusalsEndTheDelivery) {
    const TestAccount alice = account();
    const TestAccount bob = account();
    auto a1 = device(alice);
    auto b1 = device(bob);
    const qint64 chat = server().directChat(alice.userId, bob.userId);
    control().clearLog();
    // Four refusals match the engine's four attempts. A fifth attempt would find the injected
    // failures used up and succeed, and the test would fail with "sent".
    control().fail(failureOf(kPost, kMessages, 409, 4, QStringLiteral("devices")));
    try {
        (void)a1->send(chat, QStringLiteral("x"));
        ADD_FAILURE() << "sent";
    } catch (const ApiError &e) {
        EXPECT_EQ(e.status(), 409);
        EXPECT_EQ(e.message(), QStringLiteral("Не удалось зашифровать для всех устройств собеседников — попробуйте ещё раз"));
    }
    EXPECT_EQ(matching(control().log(), kPost, kMessages).size(), 4);
    control().reset();
    // A failed delivery must leave the sender's sessions usable: the next send to the same peer
    // goes through and can be read.
    EXPECT_EQ(b1->read(message(*b1, chat, a1->send(chat, QStringLiteral("y")).id)), QStringLiteral("y"));
}

TEST_F(E2eLive, LaterDeviceReadsTheRecordAnotherDeviceUploaded) {
    const TestAccount alice = account();
    const TestAccount bob = account();
    auto a1 = device(alice);
    auto b1 = device(bob);
    const qint64 chat = server().directChat(alice.userId, bob.userId);
    const MessageDto sent = a1->send(chat, QStringLiteral("для архива"));
    (void)b1->read(message(*b1, chat, sent.id));
    // The upload runs on the event loop after the calls above have returned, so the test turns the
    // loop until a PUT is logged. Signing b2 in earlier could find no record.
    ASSERT_TRUE(spinUntil([&] {
        return !matching(control().log(), QStringLiteral("PUT"), QStringLiteral("/api/chats/*/history")).isEmpty();
    }));
    auto b2 = device(bob);
    const MessageDto got = message(*b2, chat, sent.id);
    // The message was encrypted before b2 existed, so b2 has no key for it and depends on the
    // history record.
    EXPECT_FALSE(got.key);
    EXPECT_TRUE(got.history);
    EXPECT_EQ(b2->read(got), QStringLiteral("для архива"));
}

TEST_F(E2eLive, SignalsAreSealedForThePeersDevicesAndOpen) {
    const TestAccount alice = account();
    const TestAccount bob = account();
    auto a1 = device(alice);
    auto b1 = device(bob);
    auto b2 = device(bob);
    const qint64 chat = server().directChat(alice.userId, bob.userId);

    // With no device named, the signal is sealed separately for both of Bob's devices. The key
    // comparison below is ordered, so b1, which signed in first, must come first.
    const auto all = runSync(a1->engine().sealSignal(chat, std::nullopt, "звонок", bob.userId));
    EXPECT_EQ(all.keys(), (QList<qint64>{b1->deviceId(), b2->deviceId()}));
    for (TestDevice *reader : {b1.get(), b2.get()}) {
        EXPECT_EQ(runSync(reader->engine().openSignal(alice.userId, a1->deviceId(), all.value(reader->deviceId()))),
                  QByteArray("звонок"));
    }
}

TEST_F(E2eLive, GroupMessageReachesEveryMember) {
    const TestAccount alice = account();
    const TestAccount bob = account();
    const TestAccount carol = account();
    auto a1 = device(alice);
    auto b1 = device(bob);
    auto c1 = device(carol);
    // Alice comes first because groupChat creates the group with the first member's token.
    const qint64 group = server().groupChat({alice.userId, bob.userId, carol.userId});
    const MessageDto sent = a1->send(group, QStringLiteral("всем в группе"));
    EXPECT_EQ(b1->read(message(*b1, group, sent.id)), QStringLiteral("всем в группе"));
    EXPECT_EQ(c1->read(message(*c1, group, sent.id)), QStringLiteral("всем в группе"));
}

} // namespace
} // namespace tazu::test
