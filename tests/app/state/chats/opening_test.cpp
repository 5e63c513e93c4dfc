// Opening received messages: the placeholder while the engine starts, and
// the lock text for messages this device never had a key for.

#include "app/state/chats/chats_world.h"

#include "app/data/chat_message.h"
#include "app/state/e2e_model.h"
#include "crypto/message_crypto.h"
#include "e2e/e2e_engine.h"
#include "support/run_sync.h"

namespace tazu::test {
namespace {

using Opening = ChatsWorld;

// Bob's next start is held at the key endpoints; a message that comes
// meanwhile waits with the placeholder and opens in place once the engine runs.
TEST_F(Opening, AMessageArrivingWhileTheEngineStartsOpensInPlaceLater) {
    ClientSlot &a = slot();
    ClientSlot &b = slot();
    TazuClient &alice = ready(a, QStringLiteral("alice"));
    ready(b, QStringLiteral("bobby"));
    const qint64 chatId = direct(alice, *b.client);
    close(b);

    control(QStringLiteral("/control/delay"),
            Json{{"method", "GET"}, {"path", "/api/devices/keys"}, {"ms", 5000}, {"count", 1}});
    TazuClient &bob = open(b, true);
    ASSERT_TRUE(spinUntil([&] { return bob.connection() == RealtimeState::online; }));
    ASSERT_FALSE(bob.e2e().ready());
    // The chat screen is open on the chat before anything loaded.
    (void)bob.chats().thread(chatId);
    int published = 0;
    QObject::connect(&bob.chats(), &ChatsModel::incoming, [&](const ChatsModel::Message &) { ++published; });

    const MessageDto sent = post(alice, chatId, QStringLiteral("пока ты запускался"));
    const ChatThread &thread = bob.chats().thread(chatId);
    ASSERT_TRUE(spinUntil([&] { return thread.messages.size() == 1; }, 4000));
    const ChatsModel::Message shown = thread.messages.first();
    ASSERT_FALSE(bob.e2e().ready()) << "the engine must still be starting here";
    EXPECT_EQ(shown->id, sent.id);
    EXPECT_FALSE(shown->content);
    EXPECT_EQ(shown->error, QStringLiteral("🔐 Шифрование запускается…"));
    ASSERT_TRUE(spinUntil([&] { return bob.chats().preview(chatId).has_value(); }, 4000));
    EXPECT_EQ(bob.chats().preview(chatId), QStringLiteral("🔐 Шифрование запускается…"));

    ASSERT_TRUE(spinUntil([&] { return shown->content.has_value(); }));
    EXPECT_TRUE(bob.e2e().ready());
    EXPECT_EQ(thread.messages.size(), 1);
    EXPECT_EQ(thread.messages.first(), shown) << "patched in place";
    EXPECT_EQ(textOf(shown), QStringLiteral("пока ты запускался"));
    EXPECT_FALSE(shown->error);
    ASSERT_TRUE(shown->key.has_value());
    EXPECT_TRUE(spinUntil([&] { return bob.chats().preview(chatId) == QStringLiteral("пока ты запускался"); }));
    EXPECT_EQ(published, 0) << "a chat the list did not hold yet, and a re-opening, publish nothing";
}

// A device that signed in after a message was sent has no key for it; the
// account's history has none either when no device of the account opened it.
TEST_F(Opening, ANewDeviceShowsTheNoKeyTextForOlderMessagesAndOpensNewerOnes) {
    ClientSlot &a = slot();
    ClientSlot &b = slot();
    ClientSlot &b2 = slot();
    TazuClient &alice = ready(a, QStringLiteral("alice"));
    ready(b, QStringLiteral("bobby"));
    const qint64 chatId = direct(alice, *b.client);
    close(b);
    const MessageDto before = post(alice, chatId, QStringLiteral("до входа"));

    TazuClient &bob = newDevice(b2, QStringLiteral("bobby"));
    runSync(bob.chats().openThread(chatId));
    const ChatThread &thread = bob.chats().thread(chatId);
    ASSERT_EQ(thread.messages.size(), 1);
    const ChatsModel::Message old = thread.messages.first();
    EXPECT_EQ(old->id, before.id);
    EXPECT_FALSE(old->content);
    EXPECT_FALSE(old->key);
    EXPECT_EQ(old->error,
              QStringLiteral("🔒 Сообщение пришло раньше, чем это устройство вошло, — ключа к нему здесь нет"));
    EXPECT_TRUE(spinUntil([&] { return bob.chats().preview(chatId) == old->error; }));

    const MessageDto after = post(alice, chatId, QStringLiteral("после входа"));
    ASSERT_TRUE(spinUntil([&] { return thread.messages.size() == 2; }));
    EXPECT_EQ(thread.messages.last()->id, after.id);
    EXPECT_EQ(textOf(thread.messages.last()), QStringLiteral("после входа"));
    // Never parked: a later engine change does not retry it.
    bob.e2e().resume();
    spinFor(300);
    EXPECT_FALSE(old->content);
}

// A body that fails authentication and content that is not an object both
// leave a lock text, and the message keeps its key for reactions.
TEST_F(Opening, BodiesThatDoNotOpenShowTheirLockText) {
    ClientSlot &a = slot();
    ClientSlot &b = slot();
    TazuClient &alice = ready(a, QStringLiteral("alice"));
    TazuClient &bobby = ready(b, QStringLiteral("bobby"));
    const qint64 chatId = direct(alice, bobby);
    const MessageDto sent = post(alice, chatId, QStringLiteral("целое"));
    runSync(bobby.chats().openThread(chatId));
    const ChatThread &thread = bobby.chats().thread(chatId);
    ASSERT_EQ(thread.messages.size(), 1);
    const ChatsModel::Message shown = thread.messages.first();
    ASSERT_TRUE(shown->key.has_value());
    const QByteArray key = *shown->key;

    // The key of this version is known now, so only the body decides.
    MessageDto tampered = sent;
    tampered.body[tampered.body.size() - 1] = char(tampered.body.back() ^ 1);
    runSync(bobby.chats().onMessage(tampered, true));
    ASSERT_TRUE(shown->error.has_value());
    EXPECT_TRUE(shown->error->startsWith(QStringLiteral("🔒 "))) << shown->error->toStdString();
    EXPECT_FALSE(shown->error->startsWith(QStringLiteral("🔒 Не удалось прочитать: ")));
    EXPECT_FALSE(shown->content);
    EXPECT_EQ(shown->key, key);

    MessageDto notAnObject = sent;
    notAnObject.body = MessageCrypto::seal(key, "[1, 2]", E2eEngine::contextOf(sent));
    runSync(bobby.chats().onMessage(notAnObject, true));
    ASSERT_TRUE(shown->error.has_value());
    EXPECT_TRUE(shown->error->startsWith(QStringLiteral("🔒 Не удалось прочитать: "))) << shown->error->toStdString();
    EXPECT_EQ(shown->key, key);
    EXPECT_EQ(bobby.chats().preview(chatId), shown->error) << "the chat's last message previews its lock text";
}

} // namespace
} // namespace tazu::test
