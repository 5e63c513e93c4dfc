// The chat list against the stand-in server: order, previews, unread
// counts, the incoming stream, chat records, chats that go and muting.

#include "app/state/chats/chats_world.h"

#include "app/data/chat_message.h"
#include "app/net/api.h"
#include "app/state/users_model.h"
#include "support/run_sync.h"

#include <QDateTime>

namespace tazu::test {
namespace {

using ChatList = ChatsWorld;

QList<qint64> idsOf(const QList<ChatDto> &chats) {
    QList<qint64> ids;
    for (const ChatDto &chat : chats) {
        ids.append(chat.id);
    }
    return ids;
}

// Bob has two direct chats, so the newest message alone decides which comes first.
TEST_F(ChatList, LoadsInTheServersOrderAndANewMessageMovesItsChatUp) {
    ClientSlot &a = slot();
    ClientSlot &b = slot();
    ClientSlot &c = slot();
    TazuClient &alice = ready(a, QStringLiteral("alice"));
    TazuClient &bob = ready(b, QStringLiteral("bobby"));
    TazuClient &carol = ready(c, QStringLiteral("carol"));
    const qint64 withAlice = direct(alice, bob);
    const qint64 withCarol = direct(carol, bob);
    post(alice, withAlice, QStringLiteral("первое"));
    post(carol, withCarol, QStringLiteral("второе"));
    // Carol's message is the later one; waiting for its preview makes sure it has reached Bob
    // before the list is loaded.
    ASSERT_TRUE(spinUntil([&] { return bob.chats().preview(withCarol) == QStringLiteral("второе"); }));

    runSync(bob.chats().load());
    ASSERT_EQ(idsOf(bob.chats().chats()), (QList<qint64>{withCarol, withAlice})) << "as the server sent it";
    // The preview is awaited separately because loading the list may finish before the message
    // text is opened.
    ASSERT_TRUE(spinUntil([&] { return bob.chats().preview(withAlice) == QStringLiteral("первое"); }));
    EXPECT_EQ(bob.chats().byId(withAlice)->unread, 1);

    // A second unread message in the lower chat: it moves to the top and its count goes from 1 to
    // 2.
    post(alice, withAlice, QStringLiteral("третье"));
    ASSERT_TRUE(spinUntil([&] { return bob.chats().preview(withAlice) == QStringLiteral("третье"); }));
    EXPECT_EQ(idsOf(bob.chats().chats()), (QList<qint64>{withAlice, withCarol}));
    EXPECT_EQ(bob.chats().byId(withAlice)->unread, 2);
    // Both clients must hold the same server id for the message, the sender's copy included.
    EXPECT_EQ(bob.chats().byId(withAlice)->lastMessage->id, alice.chats().byId(withAlice)->lastMessage->id);
}

// The receiver's stream carries the opened message once; the sender's own
// echo moves its chat and read mark but is never published.
TEST_F(ChatList, IncomingCarriesTheOpenedMessageOnlyToTheReceiver) {
    ClientSlot &a = slot();
    ClientSlot &b = slot();
    TazuClient &alice = ready(a, QStringLiteral("alice"));
    TazuClient &bob = ready(b, QStringLiteral("bobby"));
    const qint64 chatId = direct(alice, bob);
    QList<ChatsModel::Message> toBob;
    QList<ChatsModel::Message> toAlice;
    // Both streams are connected before the message is posted, so nothing published can be missed.
    QObject::connect(&bob.chats(), &ChatsModel::incoming, [&](const ChatsModel::Message &m) { toBob.append(m); });
    QObject::connect(&alice.chats(), &ChatsModel::incoming,
                     [&](const ChatsModel::Message &m) { toAlice.append(m); });

    const MessageDto sent = post(alice, chatId, QStringLiteral("привет, ||тайна||"));
    ASSERT_TRUE(spinUntil([&] { return !toBob.isEmpty(); }));
    // Waits for the sender's own copy to be handled; until then an empty `toAlice` would prove
    // nothing.
    ASSERT_TRUE(spinUntil([&] { return alice.chats().byId(chatId)->lastMessage.has_value(); }));
    // The absence of a signal cannot be awaited, so a repeated or stray one gets 200 ms to turn up
    // before the counts are checked.
    spinFor(200);
    ASSERT_EQ(toBob.size(), 1);
    EXPECT_TRUE(toAlice.isEmpty());
    EXPECT_EQ(toBob[0]->id, sent.id);
    EXPECT_EQ(toBob[0]->senderId, idOf(alice));
    // The stream carries the text with its spoiler marks; only the preview, checked below, hides
    // the spoiler.
    EXPECT_EQ(textOf(toBob[0]), QStringLiteral("привет, ||тайна||"));
    EXPECT_FALSE(toBob[0]->error);
    EXPECT_TRUE(bob.chats().thread(chatId).messages.isEmpty()) << "a chat never opened keeps no messages";
    EXPECT_NE(bob.chats().preview(chatId), QStringLiteral("привет, ||тайна||")) << "spoilers are hidden";
    EXPECT_EQ(bob.chats().byId(chatId)->unread, 1);
    EXPECT_EQ(alice.chats().byId(chatId)->unread, 0);
    EXPECT_EQ(alice.chats().byId(chatId)->lastReadId, sent.id) << "the own message moves the read mark";
}

// The visible chat counts nothing and is marked read on the server at once.
TEST_F(ChatList, AMessageInTheVisibleChatIsReadAtOnce) {
    ClientSlot &a = slot();
    ClientSlot &b = slot();
    TazuClient &alice = ready(a, QStringLiteral("alice"));
    TazuClient &bob = ready(b, QStringLiteral("bobby"));
    const qint64 chatId = direct(alice, bob);
    // Opening the thread loads it, but the chat counts as being looked at only once it is also set
    // visible.
    runSync(bob.chats().openThread(chatId));
    bob.chats().setVisibleChatId(chatId);
    const MessageDto sent = post(alice, chatId, QStringLiteral("видно"));
    // Alice sees the mark only after it has gone from Bob through the server, so this one wait
    // proves the whole path and Bob's own state can then be checked directly.
    ASSERT_TRUE(spinUntil([&] { return alice.chats().byId(chatId)->peerLastReadId == sent.id; }));
    EXPECT_EQ(bob.chats().byId(chatId)->unread, 0);
    EXPECT_EQ(bob.chats().byId(chatId)->lastReadId, sent.id);
    EXPECT_EQ(textsOf(bob.chats().thread(chatId)), QStringList{QStringLiteral("видно")});
}

TEST_F(ChatList, ChatAndChatGoneFramesUpdateTheList) {
    ClientSlot &a = slot();
    ClientSlot &b = slot();
    TazuClient &alice = ready(a, QStringLiteral("alice"));
    TazuClient &bob = ready(b, QStringLiteral("bobby"));
    // Created through the plain API, so Bob's list can learn of the group only from the frames the
    // server sends.
    const J created = runSync(alice.api().post(QStringLiteral("/api/groups"),
                                               Json{{"title", "Клуб"}, {"memberIds", Json::array({idOf(bob)})}}));
    const qint64 groupId = created.integer("id");
    ASSERT_TRUE(spinUntil([&] { return bob.chats().byId(groupId).has_value(); })) << "the chat frame lists it";
    EXPECT_EQ(bob.chats().byId(groupId)->title, QStringLiteral("Клуб"));

    runSync(alice.api().patch(QStringLiteral("/api/groups/%1").arg(groupId), Json{{"title", "Клуб 2"}}));
    // The chat has to stay listed throughout: `byId` is dereferenced here on each try.
    ASSERT_TRUE(spinUntil([&] { return bob.chats().byId(groupId)->title == QStringLiteral("Клуб 2"); }));
    EXPECT_EQ(bob.chats().chats().size(), 1) << "replaced in place, not added";

    // The sender's name comes from the users cache.
    ASSERT_TRUE(runSync(bob.users().get(idOf(alice))));
    post(alice, groupId, QStringLiteral("всем"));
    // A group preview names the sender, and the sender's own client shows "Вы" in place of the
    // name. Direct chats show the bare text.
    ASSERT_TRUE(spinUntil([&] { return bob.chats().preview(groupId) == QStringLiteral("alice: всем"); }));
    EXPECT_TRUE(spinUntil([&] { return alice.chats().preview(groupId) == QStringLiteral("Вы: всем"); }));
    runSync(bob.chats().openThread(groupId));
    // Made visible before the removal, so that the test also covers clearing the visible chat.
    bob.chats().setVisibleChatId(groupId);

    runSync(alice.api().del(QStringLiteral("/api/groups/%1/members/%2").arg(groupId).arg(idOf(bob))));
    ASSERT_TRUE(spinUntil([&] { return !bob.chats().byId(groupId).has_value(); }));
    // These are checked without waiting, so they must already be cleared when the chat leaves the
    // list.
    EXPECT_FALSE(bob.chats().visibleChatId());
    EXPECT_FALSE(bob.chats().preview(groupId));
    EXPECT_TRUE(bob.chats().thread(groupId).messages.isEmpty()) << "its thread went with it";
}

TEST_F(ChatList, AChatMutedForEverReadsAsMutedUntilTheMuteIsLifted) {
    ClientSlot &a = slot();
    ClientSlot &b = slot();
    TazuClient &alice = ready(a, QStringLiteral("alice"));
    TazuClient &bob = ready(b, QStringLiteral("bobby"));
    const qint64 chatId = direct(alice, bob);

    // No duration means no end. It is still kept as a time, more than a hundred years ahead, so a
    // plain comparison with the clock reads it as muted.
    runSync(bob.chats().mute(chatId, std::nullopt));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The `qint64` makes the whole product 64-bit: 3,153,600,000,000 ms would overflow an int.
    EXPECT_GT(bob.chats().byId(chatId)->mutedUntil, now + qint64(100) * 365 * 24 * 3600 * 1000);

    runSync(bob.chats().mute(chatId, std::chrono::hours(1)));
    const qint64 until = bob.chats().byId(chatId)->mutedUntil;
    // An hour is 3600 s, so the bounds leave 100 s either way for delays and for `now` being read
    // before this call.
    EXPECT_GT(until, now + 3500 * 1000);
    EXPECT_LT(until, now + 3700 * 1000);

    // A duration of zero lifts the mute and gives 0, not the current time.
    runSync(bob.chats().mute(chatId, std::chrono::milliseconds(0)));
    EXPECT_EQ(bob.chats().byId(chatId)->mutedUntil, 0);
    // Loading again shows that the server holds the lifted mute too, not just the local copy.
    runSync(bob.chats().load());
    EXPECT_EQ(bob.chats().byId(chatId)->mutedUntil, 0);
}

TEST_F(ChatList, SavedMessagesIsTheDirectChatWithOneself) {
    ClientSlot &a = slot();
    TazuClient &alice = ready(a, QStringLiteral("alice"));
    // A missing chat is an accepted argument and is not the saved one, so lookups can be passed on
    // unchecked.
    EXPECT_FALSE(alice.chats().isSaved(std::nullopt));
    const qint64 saved = runSync(alice.chats().openSaved());
    EXPECT_TRUE(alice.chats().isSaved(alice.chats().byId(saved)));
    // Opening again must return the existing chat and not create a second one.
    EXPECT_EQ(runSync(alice.chats().openSaved()), saved);
    post(alice, saved, QStringLiteral("себе"));
    ASSERT_TRUE(spinUntil([&] { return alice.chats().preview(saved) == QStringLiteral("себе"); }));
    // One's own message does not count as unread, even though the sender is also the receiver
    // here.
    EXPECT_EQ(alice.chats().byId(saved)->unread, 0);
}

} // namespace
} // namespace tazu::test
