// An account switch while the engine still uploads history: nothing of the
// account left behind goes out under the next account's name, and what was
// not uploaded waits in that account's own sealed state.

#include "app/support/client_world.h"

#include "app/data/session_store.h"
#include "app/prefs.h"
#include "app/state/chats_model.h"
#include "app/state/e2e_model.h"
#include "app/state/prefs_storage.h"
#include "crypto/bytes.h"
#include "e2e/e2e_engine.h"
#include "support/run_sync.h"
#include "util/detached.h"

namespace tazu::test {
namespace {

using SwitchDuringFlush = ClientWorld;

QString tokenOf(TazuClient &client) {
    return runSync(client.sessionStore().load())->token;
}

TEST_F(SwitchDuringFlush, NothingIsUploadedUnderTheWrongAccount) {
    ClientSlot &a = slot();
    ClientSlot &c = slot();
    ClientSlot &b = slot();
    TazuClient &alice = registered(a, QStringLiteral("alice"));
    TazuClient &dave = registered(c, QStringLiteral("david"));
    // Records go up only when the test starts their upload: both chats'
    // queue together and none goes up before the server holds it.
    ClientTimings slowFlush = fastTimings();
    slowFlush.e2e.historyFlush = std::chrono::hours(1);
    TazuClient &bob = registered(b, QStringLiteral("carol"), slowFlush);
    const SavedSession carol = *runSync(bob.sessionStore().load());
    runSync(bob.addAccount());
    runSync(bob.registerAccount(url(), QStringLiteral("bobby"), QStringLiteral("Боб"), QStringLiteral("bobby-pw")));
    const SavedSession bobby = *runSync(bob.sessionStore().load());
    ASSERT_TRUE(bob.e2e().ready());

    // Every history upload is held by the server longer than the switch
    // waits for the flush.
    control(QStringLiteral("/control/delay"),
            Json{{"method", "PUT"}, {"path", "/api/chats/*/history"}, {"ms", 2500}, {"count", 4}});
    QList<MessageDto> received;
    for (TazuClient *sender : {&alice, &dave}) {
        const Response chat = http().call(QStringLiteral("POST"), QStringLiteral("/api/chats/direct"),
                                          Json{{"peerId", bobby.userId}}, tokenOf(*sender));
        ASSERT_EQ(chat.status, 200) << chat.raw.toStdString();
        const qint64 chatId = chat.body["id"].get<qint64>();
        // Keys go only to members of a chat the sender lists.
        runSync(sender->chats().load());
        runSync(sender->e2e().engine()->send(chatId, uuidV4(), {}, QByteArray(R"({"kind":"text","text":"привет"})")));
        const Response page = http().call(QStringLiteral("GET"),
                                          QStringLiteral("/api/chats/%1/messages?limit=50").arg(chatId), std::nullopt,
                                          bobby.token);
        ASSERT_EQ(page.status, 200) << page.raw.toStdString();
        received.append(MessageDto::fromJson(J::of(page.body["messages"].back())));
    }

    const std::shared_ptr<E2eEngine> engine = bob.e2e().engine();
    for (const MessageDto &m : received) {
        ASSERT_TRUE(runSync(engine->messageKey(m)));
    }
    startDetached(engine->flushHistory(), QStringLiteral("history"));
    spinFor(700);
    runSync(bob.switchAccount(carol));
    ASSERT_EQ(bob.me()->user.id, carol.userId);
    ASSERT_TRUE(bob.e2e().ready());
    // A late tick of the old engine's timers changes nothing either.
    runSync(engine->flushHistory());
    spinFor(3500);

    EXPECT_EQ(count(log(), QStringLiteral("PUT"), QStringLiteral("/api/chats/%1/history").arg(received[0].chatId),
                    carol.userId),
              0);
    EXPECT_EQ(count(log(), QStringLiteral("PUT"), QStringLiteral("/api/chats/%1/history").arg(received[1].chatId),
                    carol.userId),
              0);
    // The old account's state is still sealed under its own key and user.
    EXPECT_TRUE(runSync(PrefsStorage(bob.prefs(), bobby.userId, bobby.vaultKey).load()));

    // Back on the old account, the records that did not go up go up now.
    control(QStringLiteral("/control/reset"), Json::object());
    const qint64 since = log().back().value("seq", qint64(0));
    runSync(bob.switchAccount(bobby));
    ASSERT_TRUE(spinUntil([&] {
        const Json entries = log(since);
        return count(entries, QStringLiteral("PUT"), QStringLiteral("/api/chats/%1/history").arg(received[0].chatId),
                     bobby.userId) +
                   count(entries, QStringLiteral("PUT"),
                         QStringLiteral("/api/chats/%1/history").arg(received[1].chatId), bobby.userId) >=
               1;
    }));
}

} // namespace
} // namespace tazu::test
