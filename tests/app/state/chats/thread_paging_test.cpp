// A chat's history: the first page, older pages and catch-up after the
// socket was lost, against the stand-in server.

#include "app/state/chats/chats_world.h"

#include "app/data/chat_message.h"
#include "support/run_sync.h"

#include <QSet>

namespace tazu::test {
namespace {

using ThreadPaging = ChatsWorld;

QStringList numbered(int from, int to) {
    QStringList texts;
    for (int i = from; i <= to; ++i) {
        texts.append(QStringLiteral("№%1").arg(i));
    }
    return texts;
}

// Ascending ids, each once.
void expectOrderedAndUnique(const ChatThread &thread) {
    QSet<qint64> seen;
    qint64 last = 0;
    for (const ChatsModel::Message &m : thread.messages) {
        EXPECT_GT(m->id, last);
        EXPECT_FALSE(seen.contains(m->id)) << m->id;
        seen.insert(m->id);
        last = m->id;
    }
}

TEST_F(ThreadPaging, OlderPagesAndCatchUpFillTheThreadWithoutDuplicates) {
    ClientSlot &a = slot();
    ClientSlot &b = slot();
    TazuClient &alice = ready(a, QStringLiteral("alice"));
    TazuClient &bob = ready(b, QStringLiteral("bobby"));
    const qint64 chatId = direct(alice, bob);
    for (const QString &text : numbered(1, 60)) {
        post(alice, chatId, text);
    }
    ASSERT_TRUE(spinUntil([&] { return bob.chats().byId(chatId)->unread == 60; }));

    // Two opens at once load one page.
    bool firstDone = false;
    [](ChatsModel &chats, qint64 id, bool &done) -> QCoro::Task<void> {
        co_await chats.openThread(id);
        done = true;
    }(bob.chats(), chatId, firstDone);
    runSync(bob.chats().openThread(chatId));
    ASSERT_TRUE(spinUntil([&] { return firstDone; }));
    const ChatThread &thread = bob.chats().thread(chatId);
    EXPECT_EQ(textsOf(thread), numbered(11, 60));
    EXPECT_TRUE(thread.hasMore);
    EXPECT_TRUE(thread.loaded);
    EXPECT_FALSE(thread.loading);

    runSync(bob.chats().loadOlder(chatId));
    EXPECT_EQ(textsOf(thread), numbered(1, 60));
    EXPECT_FALSE(thread.hasMore);
    runSync(bob.chats().loadOlder(chatId));
    EXPECT_EQ(thread.messages.size(), 60) << "nothing more to load";

    // Bob's socket misses three messages, then drops; the reconnect catches them up.
    control(QStringLiteral("/control/frames"),
            Json{{"t", "message"}, {"userId", idOf(bob)}, {"mode", "drop"}, {"count", 3}});
    for (const QString &text : numbered(61, 63)) {
        post(alice, chatId, text);
    }
    spinFor(200);
    EXPECT_EQ(thread.messages.size(), 60) << "the frames were dropped";
    control(QStringLiteral("/control/sockets/close"), Json{{"userId", idOf(bob)}});
    ASSERT_TRUE(spinUntil([&] { return thread.messages.size() == 63; }));
    EXPECT_EQ(textsOf(thread), numbered(1, 63));
    expectOrderedAndUnique(thread);
    EXPECT_EQ(bob.chats().byId(chatId)->unread, 63) << "counts come from the reloaded list";

    // A frame after the catch-up lands once as well.
    post(alice, chatId, QStringLiteral("№64"));
    ASSERT_TRUE(spinUntil([&] { return thread.messages.size() == 64; }));
    spinFor(200);
    EXPECT_EQ(textsOf(thread), numbered(1, 64));
    expectOrderedAndUnique(thread);
}

// The user's own message from another device lands in the opened thread once,
// moves the read mark and is not published.
TEST_F(ThreadPaging, OwnMessagesFromAnotherDeviceLandOnce) {
    ClientSlot &a = slot();
    ClientSlot &b = slot();
    ClientSlot &b2 = slot();
    TazuClient &alice = ready(a, QStringLiteral("alice"));
    TazuClient &bob = ready(b, QStringLiteral("bobby"));
    const qint64 chatId = direct(alice, bob);
    TazuClient &bobToo = newDevice(b2, QStringLiteral("bobby"));
    runSync(bob.chats().openThread(chatId));
    int published = 0;
    QObject::connect(&bob.chats(), &ChatsModel::incoming, [&](const ChatsModel::Message &) { ++published; });

    const MessageDto sent = post(bobToo, chatId, QStringLiteral("с ноутбука"));
    ASSERT_TRUE(spinUntil([&] { return bob.chats().thread(chatId).messages.size() == 1; }));
    spinFor(200);
    EXPECT_EQ(textsOf(bob.chats().thread(chatId)), QStringList{QStringLiteral("с ноутбука")});
    EXPECT_EQ(published, 0);
    EXPECT_EQ(bob.chats().byId(chatId)->lastReadId, sent.id);
    EXPECT_EQ(bob.chats().chats().first().id, chatId);
}

} // namespace
} // namespace tazu::test
