// Logout, account switch and addition, server choice and the automatic
// logouts, with headless clients against the stand-in server.

#include "app/support/client_world.h"

#include "app/data/account_book.h"
#include "app/data/session_store.h"
#include "app/state/e2e_model.h"
#include "app/state/vault_model.h"
#include "e2e/e2e_engine.h"
#include "support/run_sync.h"
#include "util/error.h"

#include <vector>

namespace tazu::test {
namespace {

using Accounts = ClientWorld;

QList<qint64> bookIds(TazuClient &client) {
    QList<qint64> ids;
    for (const SavedSession &s : runSync(client.accountBook().list())) {
        ids.append(s.userId);
    }
    return ids;
}

// Logging out falls back to another saved account while there is one, and ends signed out when the
// book is empty.
TEST_F(Accounts, LogoutOfOneOfTwoSwitchesToTheOther) {
    ClientSlot &a = slot();
    TazuClient &client = registered(a, QStringLiteral("alice"));
    const qint64 alice = client.me()->user.id;
    // Signs out locally but leaves Alice in the book, which is what the later logout falls back
    // to.
    runSync(client.addAccount());
    EXPECT_EQ(client.status(), AuthStatus::loggedOut);
    EXPECT_FALSE(client.e2e().engine());
    runSync(client.registerAccount(url(), QStringLiteral("bobby"), QStringLiteral("Боб"), QStringLiteral("bob-pw")));
    const qint64 bob = client.me()->user.id;
    // Read before the logout, which replaces the stored session; the token is needed afterwards to
    // ask the server about it.
    const QString bobToken = runSync(client.sessionStore().load())->token;
    EXPECT_EQ(bookIds(client).size(), 2);

    runSync(client.logout());
    EXPECT_EQ(client.status(), AuthStatus::loggedIn);
    ASSERT_TRUE(client.me());
    EXPECT_EQ(client.me()->user.id, alice);
    EXPECT_EQ(bookIds(client), QList<qint64>{alice});
    // The stored session has to follow the switch as well, or the next start would load the wrong
    // account.
    EXPECT_EQ(runSync(client.sessionStore().load())->userId, alice);
    EXPECT_EQ(client.busy(), 0);
    // Encryption may become ready only after `logout()` has returned, so it is awaited rather than
    // checked once.
    ASSERT_TRUE(spinUntil([&] { return client.e2e().ready(); }));
    // Bob's session ended on the server too.
    EXPECT_EQ(http().call(QStringLiteral("GET"), QStringLiteral("/api/me"), std::nullopt, bobToken).status, 401);
    (void)bob;

    // No account is left to fall back to, so both the book and the stored session end up empty.
    runSync(client.logout());
    EXPECT_EQ(client.status(), AuthStatus::loggedOut);
    EXPECT_TRUE(bookIds(client).isEmpty());
    EXPECT_FALSE(runSync(client.sessionStore().load()));
}

TEST_F(Accounts, SwitchingToTheSignedInAccountDoesNothing) {
    ClientSlot &a = slot();
    TazuClient &client = registered(a, QStringLiteral("alice"));
    SavedSession same = *runSync(client.sessionStore().load());
    // The trailing slash makes the address differ as text, so the account is recognised only if
    // addresses are compared in a normalised form.
    same.server += QStringLiteral("/");
    // Compared afterwards, because ending up in the same account would not by itself show that
    // nothing was restarted.
    const qint64 generation = client.generation();
    runSync(client.switchAccount(same));
    EXPECT_EQ(client.generation(), generation);
    EXPECT_TRUE(client.e2e().ready());
}

TEST_F(Accounts, SwitchBetweenSavedAccountsKeepsTheOneLeftBehind) {
    ClientSlot &a = slot();
    TazuClient &client = registered(a, QStringLiteral("alice"));
    // Copied while Alice is signed in; `switchAccount` needs the whole saved session, and the
    // store holds Bob's later.
    const SavedSession alice = *runSync(client.sessionStore().load());
    runSync(client.addAccount());
    runSync(client.registerAccount(url(), QStringLiteral("bobby"), QStringLiteral("Боб"), QStringLiteral("bob-pw")));
    const SavedSession bob = *runSync(client.sessionStore().load());

    runSync(client.switchAccount(alice));
    EXPECT_EQ(client.me()->user.id, alice.userId);
    EXPECT_TRUE(client.e2e().ready());
    // An engine left over from Bob would not match the history in Alice's vault.
    EXPECT_EQ(client.e2e().engine()->vault().history(), client.vault().account().history());
    // Bob's token still works: nothing was sent to the server for him.
    EXPECT_EQ(http().call(QStringLiteral("GET"), QStringLiteral("/api/me"), std::nullopt, bob.token).status, 200);
    runSync(client.switchAccount(bob));
    EXPECT_EQ(client.me()->user.id, bob.userId);
    EXPECT_TRUE(client.e2e().ready());
}

TEST_F(Accounts, AnotherServerWaitsForAddAccount) {
    ClientSlot &a = slot();
    TazuClient &client = registered(a, QStringLiteral("alice"));
    const QString server = client.server();
    runSync(client.rememberServer(QStringLiteral("chat.example.org/")));
    EXPECT_EQ(client.server(), server);
    EXPECT_EQ(client.pendingServer(), QStringLiteral("https://chat.example.org"));
    EXPECT_EQ(client.status(), AuthStatus::loggedIn);

    // Adding an account is the step that turns the pending server into the current one.
    runSync(client.addAccount());
    EXPECT_EQ(client.status(), AuthStatus::loggedOut);
    EXPECT_EQ(client.server(), QStringLiteral("https://chat.example.org"));
    EXPECT_EQ(bookIds(client).size(), 1) << "the account signed in before stays in the book";
}

TEST_F(Accounts, RejectedSocketSignsOutAndKeepsTheAccount) {
    ClientSlot &a = slot();
    TazuClient &client = registered(a, QStringLiteral("alice"));
    // Ends the session on the server alone; the client has to find out by itself, so its status is
    // awaited.
    control(QStringLiteral("/control/sessions/revoke"), Json{{"userId", client.me()->user.id}});
    ASSERT_TRUE(spinUntil([&] { return client.status() == AuthStatus::loggedOut; }));
    // Unlike a logout, a rejection keeps the account in the book and drops only the stored
    // session, so nothing signs in with it again.
    EXPECT_EQ(bookIds(client).size(), 1);
    EXPECT_FALSE(runSync(client.sessionStore().load()));
    EXPECT_FALSE(client.realtime());
}

// Every call of the account book and the session store still waiting (on the
// secure store or for its turn) when the client goes fails, and none touches
// the gone stores.
TEST_F(Accounts, TheStoresWaitingCallsFailWhenTheClientIsClosed) {
    ClientSlot &a = slot();
    TazuClient &client = open(a);
    AccountBook &book = client.accountBook();
    const SavedSession saved{url(), QStringLiteral("tok"), 7, QStringLiteral("alice"), QByteArray(32, '\x02')};
    // The tasks run up to their first wait as soon as they are created, so all five calls are
    // under way before the client closes.
    std::vector<QCoro::Task<void>> pending;
    pending.push_back(book.upsert(saved));
    pending.push_back(book.remove(url(), 7));
    pending.push_back(book.rememberServer(url()));
    // `awaited` discards the result, so that calls returning values fit in a list of void tasks.
    pending.push_back(awaited(book.list()));
    pending.push_back(awaited(client.sessionStore().load()));
    // `book` refers into the client and must not be used past this point; the tasks are all that
    // remains.
    close(a);
    for (QCoro::Task<void> &call : pending) {
        EXPECT_THROW(runSync(std::move(call)), StateError);
    }
    // The slot's secure storage outlives the client, so it can show that the waiting `upsert`
    // wrote nothing after the close.
    EXPECT_FALSE(a.secure->entries.contains(QStringLiteral("tazu.accounts.v1")));
}

} // namespace
} // namespace tazu::test
