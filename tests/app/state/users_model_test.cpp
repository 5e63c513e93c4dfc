// The users cache on its own, and its fetches against the stand-in server.

#include "app/state/users_model.h"

#include "app/support/client_world.h"

#include "app/prefs.h"
#include "support/run_sync.h"

#include <QSettings>

namespace tazu::test {
namespace {

// Exercises the users cache first alone and then against a server. The UsersCache tests feed
// frames and puts straight into the model of a client that never signed in, and read _notified as
// a running total of its change signals beside the cached values. The UsersFetch tests use
// registered clients and the server's request log to check that simultaneous gets are merged and
// that presence follows the state of the socket. Entries made by this helper carry the same text
// as username and display name.
UserPublic user(qint64 id, const QString &name, bool online = false) {
    UserPublic u;
    u.id = id;
    u.username = name;
    u.displayName = name;
    u.online = online;
    return u;
}

// A client that never signed in: the cache works without a server.
class UsersCache : public ::testing::Test {
protected:
    UsersCache()
        : _client(std::make_unique<Prefs>(std::make_unique<QSettings>(_dir.filePath(QStringLiteral("s.ini")),
                                                                      QSettings::IniFormat)),
                  std::nullopt, std::make_unique<SharedSecureStore>(std::make_shared<FakeSecureStore>())) {
        // Connected in the constructor body, once all members exist, so every change a test causes
        // is counted from zero.
        QObject::connect(&users(), &UsersModel::changed, [this] { ++_notified; });
    }
    UsersModel &users() { return _client.users(); }

    // Must stay declared before _client, whose settings file lies in this directory: members are
    // built in this order and destroyed in reverse, so the directory is removed last.
    QTemporaryDir _dir;
    TazuClient _client;
    int _notified = 0;
};

TEST_F(UsersCache, UserFrameKeepsTheOnlineMarkAndPutReplacesWhole) {
    users().onUser(user(5, QStringLiteral("bobby"), true));
    // A user frame refreshes the profile but not presence: this one says offline, and the mark set
    // by the first frame stays. Both frames notify, hence the 2 below.
    users().onUser(user(5, QStringLiteral("bobby"), false));
    EXPECT_TRUE(users().cached(5)->online);
    EXPECT_EQ(users().cached(5)->username, QStringLiteral("bobby"));
    EXPECT_EQ(_notified, 2);
    // put() takes the entry as it is, online mark included, and sends no signal.
    users().put(user(5, QStringLiteral("bobby"), false));
    EXPECT_FALSE(users().cached(5)->online);
    EXPECT_EQ(_notified, 2) << "put stays quiet";
    // Two users in one call give one notification, so the total goes from 2 to 3.
    users().putAll({user(6, QStringLiteral("carol")), user(7, QStringLiteral("dave"))});
    EXPECT_EQ(_notified, 3);
}

TEST_F(UsersCache, PresenceOnlyForCachedUsersAndKeepsLastSeenWhenAbsent) {
    UserPublic bob = user(5, QStringLiteral("bobby"));
    bob.lastSeenAt = 1000;
    users().put(bob);
    // Without a time the stored lastSeenAt of 1000 stays; the next call brings 2000 and replaces
    // it.
    users().onPresence(5, true, std::nullopt);
    EXPECT_TRUE(users().cached(5)->online);
    EXPECT_EQ(users().cached(5)->lastSeenAt, 1000);
    users().onPresence(5, false, 2000);
    EXPECT_EQ(users().cached(5)->lastSeenAt, 2000);
    EXPECT_EQ(_notified, 2);
    // Presence for a user who is not cached neither creates an entry nor notifies.
    users().onPresence(9, true, std::nullopt);
    EXPECT_FALSE(users().cached(9));
    EXPECT_EQ(_notified, 2);
}

TEST_F(UsersCache, ByUsernameMatchesCachedNamesInAnyCase) {
    users().put(user(5, QStringLiteral("Bob")));
    // Spaces, the leading @ and letter case are all ignored, so " @BOB " finds the cached "Bob".
    const std::optional<UserPublic> found = runSync(users().byUsername(QStringLiteral(" @BOB ")));
    ASSERT_TRUE(found) << "no request: this client has no server";
    EXPECT_EQ(found->id, 5);
}

TEST_F(UsersCache, ShortSearchAsksNothingAndLongerNeedsAServer) {
    // The @ does not count towards the length: "@a" leaves one character and gives an empty list
    // at once, while "@ab" leaves two and goes on to the server this client does not have.
    EXPECT_TRUE(runSync(users().search(QStringLiteral("@a"))).isEmpty());
    EXPECT_THROW(runSync(users().search(QStringLiteral("@ab"))), StateError);
    // The missing server that makes search throw gives only an empty result here.
    EXPECT_FALSE(runSync(users().get(5))) << "get never fails";
}

TEST_F(UsersCache, ClearEmptiesAndNotifies) {
    users().put(user(5, QStringLiteral("bobby")));
    users().clear();
    EXPECT_FALSE(users().cached(5));
    // The put before was quiet, so this one notification comes from clear().
    EXPECT_EQ(_notified, 1);
}

using UsersFetch = ClientWorld;

TEST_F(UsersFetch, SimultaneousGetsShareOneRequest) {
    ClientSlot &a = slot();
    ClientSlot &b = slot();
    const qint64 bobId = registered(b, QStringLiteral("bobby")).me()->user.id;
    TazuClient &alice = registered(a, QStringLiteral("alice"));
    // back() must not be called on an empty array, so an empty log counts from 0.
    const qint64 since = log().empty() ? 0 : log().back().value("seq", qint64(0));

    QList<std::optional<UserPublic>> results;
    int done = 0;
    // The list gets its full size first, because each coroutine below keeps a reference to its
    // element and a later append could move them all.
    for (int i = 0; i < 10; ++i) {
        results.append(std::nullopt);
    }
    for (int i = 0; i < 10; ++i) {
        // Each call runs to its first wait and returns, so all ten gets are under way before the
        // event loop can deliver an answer. The lambda captures nothing, as it is gone before its
        // coroutine ends.
        [](UsersModel &users, qint64 id, std::optional<UserPublic> &out, int &count) -> QCoro::Task<void> {
            out = co_await users.get(id);
            ++count;
        }(alice.users(), bobId, results[i], done);
    }
    ASSERT_TRUE(spinUntil([&] { return done == 10; }));
    for (const auto &result : results) {
        ASSERT_TRUE(result);
        EXPECT_EQ(result->username, QStringLiteral("bobby"));
    }
    // Ten gets, one request: those that came later shared the answer to the first.
    EXPECT_EQ(count(log(since), QStringLiteral("GET"), QStringLiteral("/api/users/%1").arg(bobId)), 1);
    EXPECT_TRUE(alice.users().cached(bobId));

    const QList<UserPublic> found = runSync(alice.users().search(QStringLiteral("@bob")));
    ASSERT_FALSE(found.isEmpty());
    EXPECT_EQ(found[0].id, bobId);
    EXPECT_FALSE(runSync(alice.users().get(987654))) << "an unknown user gives none";
}

// Presence comes only over the socket: while it is down nothing shows as
// current, and on its return the server is asked again.
TEST_F(UsersFetch, PresenceIsUnknownWhileTheSocketIsDownAndAskedAgainOnItsReturn) {
    ClientSlot &a = slot();
    ClientSlot &b = slot();
    TazuClient &bob = registered(b, QStringLiteral("bobby"));
    const qint64 bobId = bob.me()->user.id;
    // Bob has to be online before alice asks about him, or her copy would not start with the
    // online mark this test needs.
    ASSERT_TRUE(spinUntil([&] { return bob.connection() == RealtimeState::online; }));
    TazuClient &alice = registered(a, QStringLiteral("alice"));
    const qint64 aliceId = alice.me()->user.id;
    ASSERT_TRUE(spinUntil([&] { return alice.connection() == RealtimeState::online; }));
    // Puts bob into alice's cache, since presence is kept only for cached users.
    ASSERT_TRUE(runSync(alice.users().get(bobId)));
    // The asking that follows the first connection is over before the count starts.
    ASSERT_TRUE(spinUntil([&] { return alice.users().presenceKnown(aliceId) && alice.users().presenceKnown(bobId); }));
    ASSERT_TRUE(alice.users().cached(bobId)->online);
    // Bob leaves unannounced: alice's mark goes stale.
    close(b);
    const QString devices = QStringLiteral("/control/users/%1/devices").arg(bobId);
    // Asks the server itself until none of bob's devices is online, so that what alice shows can
    // be compared with a settled state.
    ASSERT_TRUE(spinUntil([&] {
        const Json listed = http().control(QStringLiteral("GET"), devices).body;
        for (const Json &device : listed.at("devices")) {
            if (device.value("online", false)) {
                return false;
            }
        }
        return true;
    }));
    // Alice still shows bob online although the server knows better; without this stale mark the
    // later checks would prove nothing.
    ASSERT_TRUE(alice.users().cached(bobId)->online);
    // The log gives the entries from `since` on: the count starts after the last one.
    const qint64 since = log().back().value("seq", qint64(0)) + 1;

    // The context object of the connection below, so the handler goes with the test's locals and
    // not with the longer-lived client.
    QObject watch;
    std::optional<bool> knownWhileDown;
    std::optional<bool> onlineWhileDown;
    QObject::connect(&alice, &TazuClient::changed, &watch, [&] {
        // Records only the first change seen while the socket is down. Reading inside the handler
        // catches an outage that could be over before the next poll.
        if (!knownWhileDown && alice.connection() != RealtimeState::online) {
            knownWhileDown = alice.users().presenceKnown(bobId);
            onlineWhileDown = alice.users().cached(bobId)->online;
        }
    });
    // Closes alice's sockets from the server's side; she then reconnects on her own.
    control(QStringLiteral("/control/sockets/close"), Json{{"userId", aliceId}});
    ASSERT_TRUE(spinUntil([&] { return knownWhileDown.has_value(); }));
    // Both must already hold when the change is announced: presence unknown, and the stale online
    // mark taken down.
    EXPECT_FALSE(*knownWhileDown);
    EXPECT_FALSE(*onlineWhileDown);

    ASSERT_TRUE(spinUntil([&] { return alice.users().presenceKnown(bobId); }));
    EXPECT_EQ(alice.connection(), RealtimeState::online);
    // The mark now comes from a fresh answer: bob is known to be offline, no longer merely
    // unknown.
    EXPECT_FALSE(alice.users().cached(bobId)->online);
    // One return of the socket asks about bob once, not repeatedly.
    EXPECT_EQ(count(log(since), QStringLiteral("GET"), QStringLiteral("/api/users/%1").arg(bobId)), 1);
}

} // namespace
} // namespace tazu::test
