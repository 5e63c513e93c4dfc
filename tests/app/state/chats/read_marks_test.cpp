// Read marks in both directions, and a chat marked read from the list
// without ever being opened.

#include "app/state/chats/chats_world.h"

#include "support/run_sync.h"

namespace tazu::test {
namespace {

using ReadMarks = ChatsWorld;

// Marking a chat read from the list, its thread never opened, must move the
// server's mark too: otherwise the unread count returns with the next load.
TEST_F(ReadMarks, AChatNeverOpenedIsMarkedReadOnTheServerToo) {
    ClientSlot &a = slot();
    ClientSlot &b = slot();
    TazuClient &alice = ready(a, QStringLiteral("alice"));
    TazuClient &bob = ready(b, QStringLiteral("bobby"));
    const qint64 chatId = direct(alice, bob);
    post(alice, chatId, QStringLiteral("раз"));
    const MessageDto second = post(alice, chatId, QStringLiteral("два"));
    ASSERT_TRUE(spinUntil([&] { return bob.chats().byId(chatId)->unread == 2; }));

    runSync(bob.chats().markRead(chatId));
    EXPECT_EQ(bob.chats().byId(chatId)->unread, 0);
    EXPECT_EQ(bob.chats().byId(chatId)->lastReadId, second.id);
    ASSERT_TRUE(spinUntil([&] { return alice.chats().byId(chatId)->peerLastReadId == second.id; }))
        << "the read frame reaches the sender";

    runSync(bob.chats().load());
    EXPECT_EQ(bob.chats().byId(chatId)->unread, 0);
    EXPECT_EQ(bob.chats().byId(chatId)->lastReadId, second.id);
    EXPECT_FALSE(bob.chats().thread(chatId).loaded);

    // Nothing new: no second request.
    const qint64 since = log().back().value("seq", qint64(0));
    runSync(bob.chats().markRead(chatId));
    EXPECT_EQ(count(log(since), QStringLiteral("POST"), QStringLiteral("/api/chats/%1/read").arg(chatId)), 0);
}

TEST_F(ReadMarks, ReadMarksTravelBothWaysAndAcrossTheReadersDevices) {
    ClientSlot &a = slot();
    ClientSlot &b = slot();
    ClientSlot &b2 = slot();
    TazuClient &alice = ready(a, QStringLiteral("alice"));
    TazuClient &bob = ready(b, QStringLiteral("bobby"));
    const qint64 chatId = direct(alice, bob);
    TazuClient &bobToo = newDevice(b2, QStringLiteral("bobby"));
    const MessageDto fromAlice = post(alice, chatId, QStringLiteral("от Алисы"));
    ASSERT_TRUE(spinUntil([&] { return bobToo.chats().byId(chatId)->unread == 1; }));

    runSync(bob.chats().openThread(chatId));
    runSync(bob.chats().markRead(chatId));
    ASSERT_TRUE(spinUntil([&] { return alice.chats().byId(chatId)->peerLastReadId == fromAlice.id; }));
    ASSERT_TRUE(spinUntil([&] { return bobToo.chats().byId(chatId)->unread == 0; })) << "the reader's other device";
    EXPECT_EQ(bobToo.chats().byId(chatId)->lastReadId, fromAlice.id);

    const MessageDto fromBob = post(bob, chatId, QStringLiteral("от Боба"));
    ASSERT_TRUE(spinUntil([&] { return alice.chats().byId(chatId)->unread == 1; }));
    runSync(alice.chats().markRead(chatId));
    ASSERT_TRUE(spinUntil([&] { return bob.chats().byId(chatId)->peerLastReadId == fromBob.id; }));
    // A lower mark from the peer changes nothing.
    bob.chats().onRead(chatId, idOf(alice), fromAlice.id);
    EXPECT_EQ(bob.chats().byId(chatId)->peerLastReadId, fromBob.id);
}

} // namespace
} // namespace tazu::test
