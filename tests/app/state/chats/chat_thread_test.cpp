// The thread store on its own: order, unsent messages last, and a received
// message that the thread already holds.

#include "app/state/chat_thread.h"

#include "app/data/chat_message.h"

#include <gtest/gtest.h>

#include <memory>

namespace tazu::test {
namespace {

// The creation time is derived from the id, so id 20 gives 120 and a test can tell whose time a
// message carries. Unsent messages are made with id 0.
ChatThread::Message msg(qint64 id, const QString &clientId, qint64 sender = 7,
                        MsgStatus status = MsgStatus::sent) {
    return std::make_shared<ChatMessage>(1, clientId, 100 + id, id, sender, std::nullopt, false, std::nullopt,
                                         status);
}

QList<qint64> idsOf(const ChatThread &thread) {
    QList<qint64> ids;
    for (const ChatThread::Message &m : thread.messages) {
        ids.append(m->id);
    }
    return ids;
}

TEST(ChatThreadStore, KeepsServerOrderWithUnsentMessagesLast) {
    ChatThread thread;
    // An empty thread answers 0 for both ends, the value unsent messages carry as their id.
    EXPECT_EQ(thread.firstServerId(), 0);
    EXPECT_EQ(thread.lastServerId(), 0);
    // Added before the sent ones, so it keeps its place at the end only if each `insert` puts
    // messages ahead of it.
    thread.add(msg(0, QStringLiteral("u1"), 7, MsgStatus::sending));
    for (const qint64 id : {30, 10, 20}) {
        EXPECT_TRUE(thread.insert(msg(id, QStringLiteral("c%1").arg(id))));
    }
    thread.add(msg(0, QStringLiteral("u2"), 7, MsgStatus::failed));
    EXPECT_EQ(idsOf(thread), (QList<qint64>{10, 20, 30, 0, 0}));
    EXPECT_EQ(thread.messages[3]->clientId, QStringLiteral("u1")) << "unsent keep their order";
    // Both ends skip the unsent messages: the list finishes with two zeros, yet the last server id
    // is 30.
    EXPECT_EQ(thread.firstServerId(), 10);
    EXPECT_EQ(thread.lastServerId(), 30);
    EXPECT_TRUE(thread.contains(20));
    EXPECT_FALSE(thread.contains(25));
    EXPECT_FALSE(thread.contains(0)) << "unsent messages have no server id to find";
}

TEST(ChatThreadStore, AMessageTheThreadHoldsIsNotAddedAgain) {
    struct Case {
        const char *what;
        qint64 id;
        const char *clientId;
        qint64 sender;
        bool added;
    };
    // A message is already held if its server id matches, or its client id and sender both do.
    // "c10" from sender 7 is refused despite the new id 40; from sender 9 it is another message
    // and is added.
    const Case cases[] = {
        {"same server id", 20, "other", 9, false},
        {"same client id and sender", 40, "c10", 7, false},
        {"same client id, another sender", 40, "c10", 9, true},
        {"new", 40, "c40", 7, true},
    };
    for (const Case &c : cases) {
        ChatThread thread;
        thread.insert(msg(10, QStringLiteral("c10")));
        thread.insert(msg(20, QStringLiteral("c20")));
        EXPECT_EQ(thread.insert(msg(c.id, QString::fromLatin1(c.clientId), c.sender)), c.added) << c.what;
        EXPECT_EQ(thread.messages.size(), c.added ? 3 : 2) << c.what;
        // An added message has id 40 and becomes the last; a refused one leaves 20 there, so its
        // id was not taken over.
        EXPECT_EQ(thread.lastServerId(), c.added ? c.id : 20) << c.what;
    }
}

// The echo of this device's own send: the local copy takes the server's id
// and time, becomes sent and moves among the sent messages.
TEST(ChatThreadStore, TheEchoOfAnOwnSendCompletesTheLocalCopy) {
    ChatThread thread;
    const ChatThread::Message local = msg(0, QStringLiteral("mine"), 7, MsgStatus::sending);
    local->content = MessageContent::text(QStringLiteral("локальный"));
    thread.add(local);
    thread.insert(msg(10, QStringLiteral("c10"), 9));
    thread.insert(msg(30, QStringLiteral("c30"), 9));
    // The echo shares the client id and sender 7 with the local copy. Its id 20 arrives after 30,
    // so the copy has to move between 10 and 30.
    auto echo = msg(20, QStringLiteral("mine"), 7);
    echo->content = MessageContent::text(QStringLiteral("с сервера"));
    // False means that nothing was added, although the thread did change: the local copy was
    // completed in place.
    EXPECT_FALSE(thread.insert(echo));
    EXPECT_EQ(idsOf(thread), (QList<qint64>{10, 20, 30}));
    // Compares pointers: whoever holds the local message sees the new id and status without
    // looking it up again.
    EXPECT_EQ(thread.messages[1], local) << "the same object";
    EXPECT_EQ(local->status, MsgStatus::sent);
    // The echo's time, 100 + 20, in place of the 100 the local copy was made with.
    EXPECT_EQ(local->createdAt, 120);
    EXPECT_EQ(local->content->text(), QStringLiteral("локальный")) << "its content stays";
}

} // namespace
} // namespace tazu::test
