// Profile changes of the signed-in user, the theme mode setting and the
// call-reset hook that runs before every account change.

#include "app/support/client_world.h"

#include "app/prefs.h"
#include "app/state/users_model.h"
#include "protocol/api_error.h"
#include "support/run_sync.h"

namespace tazu::test {
namespace {

using Profile = ClientWorld;

// The values are read from me() right after each call, without polling, so every change must have
// reached the signed-in user by the time its task completes.
TEST_F(Profile, ChangesComeBackAsTheSignedInUser) {
    ClientSlot &a = slot();
    TazuClient &client = registered(a, QStringLiteral("alice"));
    const qint64 id = client.me()->user.id;
    int notified = 0;
    QObject::connect(&client, &TazuClient::changed, [&] { ++notified; });

    runSync(client.updateProfile(QStringLiteral("Алиса"), std::nullopt));
    EXPECT_EQ(client.me()->user.displayName, QStringLiteral("Алиса"));
    // The name is left out this time and must survive. A client that sent the missing key as empty
    // would wipe it.
    runSync(client.updateProfile(std::nullopt, QStringLiteral("о себе")));
    EXPECT_EQ(client.me()->user.displayName, QStringLiteral("Алиса")) << "only the given keys are sent";
    EXPECT_EQ(client.me()->user.bio, QStringLiteral("о себе"));
    // Two changes have been made so far. More signals are allowed, because the same change can
    // also arrive as a frame from the server.
    EXPECT_GE(notified, 2) << "the server's user frames notify too";

    ProfileStyle style;
    style.frame = QStringLiteral("neon");
    runSync(client.setProfileStyle(style));
    ASSERT_TRUE(client.me()->user.style);
    EXPECT_EQ(client.me()->user.style->frame, QStringLiteral("neon"));
    EXPECT_EQ(client.users().cached(id)->style, client.me()->user.style) << "the users cache follows";
    // Passing no style removes the one set above, unlike updateProfile, where a missing value
    // leaves the field alone.
    runSync(client.setProfileStyle(std::nullopt));
    EXPECT_FALSE(client.me()->user.style);

    // A null stands for no picture. The test sets none beforehand, so this shows that the request
    // is accepted and the avatar stays empty.
    runSync(client.setPictures(Json{{"avatar", nullptr}}));
    EXPECT_FALSE(client.me()->user.avatar);
}

TEST_F(Profile, WithoutAServerNothingIsChanged) {
    ClientSlot &a = slot();
    TazuClient &client = open(a);
    try {
        runSync(client.updateProfile(QStringLiteral("x"), std::nullopt));
        ADD_FAILURE();
    } catch (const StateError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Нет соединения с сервером"));
    }
}

// Needs no account: the mode is kept in the local settings, and a client without a stored choice
// follows the system.
TEST_F(Profile, ThemeModeLivesInTheSettings) {
    ClientSlot &a = slot();
    TazuClient &client = open(a);
    EXPECT_EQ(client.themeMode(), ThemeMode::system);
    int notified = 0;
    QObject::connect(&client, &TazuClient::changed, [&] { ++notified; });
    client.setThemeMode(ThemeMode::dark);
    EXPECT_EQ(client.prefs().themeMode(), QStringLiteral("dark"));
    EXPECT_EQ(client.themeMode(), ThemeMode::dark);
    EXPECT_EQ(notified, 1);
    // Written past setThemeMode() to place a value the client does not know. Reading it must fall
    // back to the system mode instead of failing.
    client.prefs().setThemeMode(QStringLiteral("sepia"));
    EXPECT_EQ(client.themeMode(), ThemeMode::system);
}

// Must outlive the client's use of the hook, since the coroutine below holds a plain pointer to
// it.
struct Resets {
    int calls = 0;
    bool fail = false;
};

// A separate coroutine with the pointer as its parameter: the lambda given to the client merely
// calls it, so nothing depends on the lambda's captures once the coroutine runs.
QCoro::Task<void> resetCall(Resets *resets) {
    // Counted before the throw, so that failed resets are included.
    ++resets->calls;
    if (resets->fail) {
        throw StateError(QStringLiteral("звонок не завершился"));
    }
    co_return;
}

// The reset fails throughout the test, and each account change must still go ahead. The count is 1
// after addAccount(), and the logout adds two, one for itself and one for the switch back to
// Alice, which makes 3. Registering Bob in between adds none.
TEST_F(Profile, CallResetRunsBeforeEveryAccountChangeAndMayFail) {
    ClientSlot &a = slot();
    TazuClient &client = registered(a, QStringLiteral("alice"));
    Resets resets;
    resets.fail = true;
    client.setCallReset([&resets] { return resetCall(&resets); });
    runSync(client.addAccount());
    EXPECT_EQ(resets.calls, 1);
    EXPECT_EQ(client.status(), AuthStatus::loggedOut) << "a failed reset does not keep the account";
    runSync(client.registerAccount(url(), QStringLiteral("bobby"), QStringLiteral("Боб"), QStringLiteral("bobby-pw")));
    runSync(client.logout());
    EXPECT_EQ(resets.calls, 3) << "the logout and the switch it made";
    EXPECT_EQ(client.me()->user.username, QStringLiteral("alice"));
}

} // namespace
} // namespace tazu::test
