// The accounts page with three saved accounts on two stand-in servers.
#include "ui/settings/settings_view_world.h"

#include "app/app_config.h"
#include "app/data/account_book.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/settings/accounts_section.h"
#include "support/run_sync.h"

#include <QTemporaryDir>

namespace tazu::test {
namespace {

// The same username is registered on both servers, so server and username together identify an
// account; a lookup by name alone would confuse two of the three.
const QString kAnn = QStringLiteral("ann_acc");
const QString kZed = QStringLiteral("zed_acc");

// ann on the first server (signed in), and zed then ann on the second.
class AccountsSectionTest : public SettingsViewWorld {
protected:
    // Registers the accounts one after another through the client. The last one is ann on the
    // second server, so the switch back is what makes the first server's ann current, and the two
    // assertions after it guard the state the tests start from. The list reaches the page some
    // time after it is shown, hence the wait for three accounts.
    void SetUp() override {
        SettingsViewWorld::SetUp();
        ASSERT_TRUE(secondDir.isValid());
        ASSERT_TRUE(second.start(secondDir.path())) << second.errors().toStdString();
        secondAddress = QStringLiteral("http://127.0.0.1:%1").arg(second.port());
        secondHttp = std::make_unique<ServerClient>(second.port());
        secondHttp->setControl(second.controlPort(), second.controlToken());
        TazuClient &client = registered(slot(), kAnn);
        hosted = &client;
        for (const QString &name : {kZed, kAnn}) {
            runSync(client.addAccount());
            runSync(client.registerAccount(secondUrl(), name, name, name + QStringLiteral("-password")));
        }
        runSync(client.switchAccount(saved(url(), kAnn)));
        ASSERT_EQ(client.me()->user.username, kAnn);
        ASSERT_EQ(AppConfig::normalizeServer(client.server()), AppConfig::normalizeServer(url()));
        host(client);
        show(SettingsSection::accounts);
        ASSERT_TRUE(spinUntil([&] { return section().accounts().size() == 3; }));
    }
    void TearDown() override {
        SettingsViewWorld::TearDown();
        second.stop();
    }

    [[nodiscard]] QString secondUrl() const { return secondAddress; }
    [[nodiscard]] AccountsSection &section() const { return *page->body()->findChild<AccountsSection *>(); }
    // Reads the account book afresh and not the section's list, so SetUp can use it before the
    // page is shown. A missing account records a failure and yields an empty session, but does not
    // stop the caller.
    [[nodiscard]] SavedSession saved(const QString &server, const QString &username) const {
        for (const SavedSession &s : runSync(client().accountBook().list())) {
            if (AppConfig::normalizeServer(s.server) == AppConfig::normalizeServer(server) && s.username == username) {
                return s;
            }
        }
        ADD_FAILURE() << "no account " << username.toStdString();
        return {};
    }
    // The row of the saved account `username` on `server`.
    [[nodiscard]] ListRow *accountRow(const QString &server, const QString &username) const {
        // accounts() and accountRows() run in parallel: the index found in one picks the row in
        // the other. value(i) gives null if there are fewer rows than accounts.
        const QList<SavedSession> &accounts = section().accounts();
        for (int i = 0; i < accounts.size(); ++i) {
            if (AppConfig::normalizeServer(accounts[i].server) == AppConfig::normalizeServer(server) &&
                accounts[i].username == username) {
                return section().accountRows().value(i);
            }
        }
        return nullptr;
    }
    [[nodiscard]] ListRow *serverRow(const QString &server) const {
        const int i = section().servers().indexOf(AppConfig::normalizeServer(server));
        return i < 0 ? nullptr : section().serverRows().value(i);
    }
    [[nodiscard]] bool signedInAs(const QString &server, const QString &username) const {
        // me() is tested before it is read, as this is polled during a switch. The section must be
        // done with its own work too, so that a wait does not end halfway.
        return client().status() == AuthStatus::loggedIn && client().me() && client().me()->user.username == username &&
               AppConfig::normalizeServer(client().server()) == AppConfig::normalizeServer(server) && !section().busy();
    }
    // Forgets `username` on the second server through the row's close button and its dialog.
    void forget(const QString &username) {
        ListRow *row = accountRow(secondUrl(), username);
        ASSERT_NE(row, nullptr);
        ASSERT_NE(row->trailing(), nullptr);
        tap(row->trailing());
        press(QStringLiteral("Убрать"));
        // Counts down from three accounts to two, so this helper fits once per test. A failed
        // ASSERT returns from the helper only, and the test body goes on.
        ASSERT_TRUE(spinUntil([&] { return section().accounts().size() == 2 && !section().busy(); }));
        EXPECT_EQ(accountRow(secondUrl(), username), nullptr);
    }

    QTemporaryDir secondDir;
    DevServerProcess second;
    QString secondAddress;
    std::unique_ptr<ServerClient> secondHttp;
};

TEST_F(AccountsSectionTest, TheCurrentAccountIsMarkedAndHasNoCloseButton) {
    ListRow *current = accountRow(url(), kAnn);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->trailing(), nullptr);
    EXPECT_EQ(current->text(), kAnn);
    EXPECT_NE(accountRow(secondUrl(), kZed)->trailing(), nullptr);
    EXPECT_NE(section().logoutRow(), nullptr);
    EXPECT_EQ(section().servers().size(), 2);
    // Tapping it changes nothing.
    const int reloads = section().reloads();
    tap(current);
    // Gives a wrongly started switch or reload time to show; checked at once, the lines below
    // would prove little.
    spinFor(300);
    EXPECT_TRUE(signedInAs(url(), kAnn));
    EXPECT_EQ(section().reloads(), reloads);
}

// Only one GET /api/me on the second server fails, with status 500 and the given message. The
// switch must still end signed in as zed, while the server's text shows in the snack bar and stays
// in lastError().
TEST_F(AccountsSectionTest, SwitchingWorksAndALoadFailureAfterwardsShowsTheClientsError) {
    const Response failed = secondHttp->control(QStringLiteral("POST"), QStringLiteral("/control/fail"),
                                                Json{{"method", "GET"},
                                                     {"path", "/api/me"},
                                                     {"count", 1},
                                                     {"status", 500},
                                                     {"code", "busy"},
                                                     {"message", "Сервер устал"}});
    ASSERT_EQ(failed.status, 200) << failed.raw.toStdString();
    tap(accountRow(secondUrl(), kZed));
    EXPECT_TRUE(snackShows(QStringLiteral("Сервер устал")));
    ASSERT_TRUE(spinUntil([&] { return signedInAs(secondUrl(), kZed); }));
    EXPECT_EQ(client().lastError(), std::optional<QString>(QStringLiteral("Сервер устал")));
}

// The second server has zed saved before ann, so taking its first account would give zed. The
// current username is ann, so that server's ann must win.
TEST_F(AccountsSectionTest, TappingAServerPrefersTheAccountOfTheCurrentUsername) {
    tap(serverRow(secondUrl()));
    ASSERT_TRUE(spinUntil([&] { return signedInAs(secondUrl(), kAnn); }));
    EXPECT_FALSE(client().lastError());
}

TEST_F(AccountsSectionTest, TappingTheCurrentServerWithItsAccountSavedDoesNothing) {
    // The generation is compared as well because signing in again to the same account would
    // satisfy signedInAs() on its own.
    const qint64 generation = client().generation();
    tap(serverRow(url()));
    spinFor(300);
    EXPECT_TRUE(signedInAs(url(), kAnn));
    EXPECT_EQ(client().generation(), generation);
}

TEST_F(AccountsSectionTest, ForgettingAnAccountOfAStoppedServerRemovesItAndWarns) {
    // Stopped before the removal, so the sign-out request cannot reach the server. The local
    // removal must go through all the same, with a warning that the session may live on.
    second.stop();
    forget(kZed);
    EXPECT_TRUE(snackShows(QStringLiteral("Аккаунт убран с устройства. Сессия на сервере может дожить до срока.")));
    EXPECT_TRUE(signedInAs(url(), kAnn));
}

TEST_F(AccountsSectionTest, ForgettingAnAccountWhoseTokenWasRevokedKeepsTheCurrentOneSignedIn) {
    const SavedSession zed = saved(secondUrl(), kZed);
    const Response revoked = secondHttp->control(QStringLiteral("POST"), QStringLiteral("/control/sessions/revoke"),
                                                 Json{{"userId", zed.userId}});
    ASSERT_EQ(revoked.status, 200) << revoked.raw.toStdString();
    forget(kZed);
    // Leaves time for a late rejection of zed's token to sign ann out by mistake, which the next
    // check would catch.
    spinFor(300);
    EXPECT_TRUE(signedInAs(url(), kAnn));
    EXPECT_EQ(runSync(client().accountBook().list()).size(), 2);
}

TEST_F(AccountsSectionTest, ForgettingSignsTheAccountOutOnItsServer) {
    forget(kZed);
    // forget() returns once the section is no longer busy, so the logout must be in the log by
    // now. Exactly one entry also shows that the account changes in SetUp sent no logout to this
    // server.
    const Response logouts = secondHttp->control(QStringLiteral("GET"), QStringLiteral("/control/log?since=0"));
    EXPECT_EQ(
        count(logouts.body.value("entries", Json::array()), QStringLiteral("POST"), QStringLiteral("/api/auth/logout")),
        1);
    spinFor(300);
    EXPECT_FALSE(snackText().contains(QStringLiteral("Аккаунт убран")));
}

TEST_F(AccountsSectionTest, TwoQuickClientNoticesGiveTwoReloadsAndTheSecondListsShow) {
    const int reloads = section().reloads();
    const SavedSession zed = saved(secondUrl(), kZed);
    emit client().changed();
    // The account leaves the book between the two notices, so only the reload for the second one
    // is certain to find two accounts. The count must rise by exactly two: a merged or an extra
    // reload fails the test.
    runSync(client().accountBook().remove(zed.server, zed.userId));
    emit client().changed();
    ASSERT_TRUE(spinUntil([&] { return section().accounts().size() == 2; }));
    spinFor(200);
    EXPECT_EQ(section().reloads(), reloads + 2);
    EXPECT_EQ(section().accountRows().size(), 2);
    EXPECT_EQ(accountRow(secondUrl(), kZed), nullptr);
}

TEST_F(AccountsSectionTest, AddingAnAccountOpensTheSignInScreenWithTheOthersKept) {
    tap(&section().addRow());
    ASSERT_TRUE(spinUntil([&] { return client().status() == AuthStatus::loggedOut; }));
    // Read from the book itself: going to the sign-in screen must not cost any of the three saved
    // sessions.
    EXPECT_EQ(runSync(client().accountBook().list()).size(), 3);
}

} // namespace
} // namespace tazu::test
