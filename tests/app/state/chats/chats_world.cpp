/*
 * Sets up the scenes of the chat tests: clients that have finished starting, a direct chat the
 * receiver lists, and messages sealed by the sender's engine. Each step spins the event loop until
 * the state the next one relies on is reached, so a test calls ready or newDevice, then direct,
 * then post. The waits are checked with EXPECT, so a timeout is recorded and the helper still
 * returns.
 */
#include "app/state/chats/chats_world.h"

#include "app/data/chat_message.h"
#include "app/state/e2e_model.h"
#include "e2e/e2e_engine.h"
#include "support/run_sync.h"

#include <QUuid>

namespace tazu::test {

TazuClient &ChatsWorld::ready(ClientSlot &s, const QString &username, const ClientTimings &timings) {
    TazuClient &client = registered(s, username, timings);
    EXPECT_TRUE(spinUntil([&] { return client.e2e().ready() && client.chats().loaded(); }));
    waitOnline(client);
    return client;
}

TazuClient &ChatsWorld::newDevice(ClientSlot &s, const QString &username) {
    TazuClient &client = open(s);
    // A false result of login means there was no error.
    EXPECT_FALSE(runSync(client.login(url(), username, username + QStringLiteral("-password"))));
    EXPECT_TRUE(spinUntil([&] { return client.e2e().ready() && client.chats().loaded(); }));
    waitOnline(client);
    return client;
}

void ChatsWorld::waitOnline(TazuClient &client) {
    EXPECT_TRUE(spinUntil([&] { return client.connection() == RealtimeState::online; }));
    // The hello of a fresh socket is handled right after it opens.
    spinFor(100);
}

qint64 ChatsWorld::direct(TazuClient &from, TazuClient &to) {
    const qint64 chatId = runSync(from.chats().openDirect(to.me()->user));
    EXPECT_TRUE(spinUntil([&] { return to.chats().byId(chatId).has_value(); }));
    return chatId;
}

MessageDto ChatsWorld::post(TazuClient &from, qint64 chatId, const QString &text) {
    // A fresh id for each call keeps two posts of the same text distinct.
    const QString clientId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return runSync(from.e2e().engine()->send(chatId, clientId, {}, MessageContent::text(text).toBytes()));
}

qint64 ChatsWorld::idOf(const TazuClient &client) {
    return client.me()->user.id;
}

QString ChatsWorld::textOf(const ChatsModel::Message &message) {
    // Both the pointer and the content may be missing; either gives the empty string.
    return message && message->content ? message->content->text() : QString();
}

QStringList ChatsWorld::textsOf(const ChatThread &thread) {
    QStringList texts;
    for (const ChatsModel::Message &m : thread.messages) {
        texts.append(textOf(m));
    }
    return texts;
}

} // namespace tazu::test
