// The security page's sessions and e-mail blocks against the stand-in.
#include "ui/settings/settings_view_world.h"

#include "app/ui/kit/button.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/kit/switch_row.h"
#include "app/ui/kit/spinner.h"
#include "app/ui/settings/email_block.h"
#include "app/ui/settings/sessions_block.h"
#include "protocol/rules.h"

namespace tazu::test {
namespace {

// The helpers look the blocks up in the page on each call and dereference the result, so
// show(SettingsSection::security) has to run before any of them is used.
class SettingsViewSecurity : public SettingsViewWorld {
protected:
    [[nodiscard]] SessionsBlock &sessions() const { return *page->body()->findChild<SessionsBlock *>(); }
    [[nodiscard]] EmailBlock &email() const { return *page->body()->findChild<EmailBlock *>(); }
    // The sequence number after the last logged request, or 0 for an empty log. Taken before an
    // action, it limits a later count to what that action sent.
    [[nodiscard]] qint64 logEnd() {
        const Json entries = log();
        return entries.empty() ? 0 : entries.back().value("seq", qint64(0)) + 1;
    }
    // The code the stand-in mailed last to `address`.
    [[nodiscard]] QString mailedCode(const QString &address) {
        const Response reply =
            http().control(QStringLiteral("GET"), QStringLiteral("/control/codes/last?email=") + address);
        // Any other status gives an empty string, which sendAddress() reads as "not mailed yet"
        // and keeps polling.
        return reply.status == 200 ? QString::fromStdString(reply.body.value("code", std::string())) : QString();
    }
    // Binds `address` through the dialogs, up to the code prompt.
    void sendAddress(const QString &address) {
        // Tapping the row opens the address prompt, and answering it makes the server mail a code.
        // On return the code prompt is open and still waits for its answer. A failed assertion
        // here leaves only this helper, so the calling test would go on.
        tap(email().bindRow());
        answer(address);
        ASSERT_TRUE(spinUntil([&] { return !mailedCode(address).isEmpty(); }));
        ASSERT_NE(shownDialog(), nullptr);
    }
};

TEST_F(SettingsViewSecurity, AnotherSessionOfTheAccountIsListedAndEndingItSignsThatClientOut) {
    TazuClient &mine = ready(slot(), QStringLiteral("dora_s"));
    // A second sign-in to the same account, which gives the server two sessions to list.
    TazuClient &other = newDevice(slot(), QStringLiteral("dora_s"));
    host(mine);
    show(SettingsSection::security);
    ASSERT_TRUE(spinUntil([&] { return sessions().sessions() && sessions().rows().size() == 2; }));
    // A copy, because ending a session below makes the block load its list again.
    const QList<SessionDto> listed = *sessions().sessions();
    int current = 0;
    // Rows and sessions share one order, so the same index serves both.
    for (int i = 0; i < listed.size(); ++i) {
        ListRow *row = sessions().rows()[i];
        EXPECT_TRUE(row->subtitle().startsWith(QStringLiteral("Активность: ")));
        if (listed[i].current) {
            ++current;
            EXPECT_EQ(row->text(), listed[i].deviceName + QStringLiteral(" — это устройство"));
            // The session in use has no button, so it cannot be ended from its own row.
            EXPECT_EQ(row->trailing(), nullptr);
        } else {
            EXPECT_EQ(row->text(), listed[i].deviceName);
            // Must stop the test when the button is missing, as the next line dereferences it.
            ASSERT_NE(row->trailing(), nullptr);
            EXPECT_EQ(qobject_cast<Button *>(row->trailing())->text(), QStringLiteral("Завершить"));
        }
    }
    ASSERT_EQ(current, 1);

    // A second socket of the other session sees how the server closes it.
    TestSocket watcher;
    ASSERT_TRUE(watcher.open(_server.port()));
    // Signs in with the other client's token, so the server counts this socket as part of the
    // session that is about to be ended.
    ASSERT_TRUE(watcher.auth(*other.currentApi()->token()));
    // Remembered before the tap: the wait below needs both a higher count and a single row, which
    // shows that the list was loaded anew.
    const int loads = sessions().loads();
    // Picks the session that is not current. With two sessions of which exactly one is current, it
    // is row 1 when row 0 is current, and row 0 otherwise.
    const int end = listed[0].current ? 1 : 0;
    tap(sessions().rows()[end]->trailing());
    // 4003 is the code with which the server closes the sockets of an ended session.
    EXPECT_EQ(watcher.closeCode(10000), std::optional<int>(4003));
    ASSERT_TRUE(spinUntil([&] { return other.status() == AuthStatus::loggedOut; }));
    ASSERT_TRUE(spinUntil([&] { return sessions().loads() > loads && sessions().rows().size() == 1; }));
    EXPECT_EQ(mine.status(), AuthStatus::loggedIn);
}

TEST_F(SettingsViewSecurity, AMalformedSessionListKeepsTheProgressCircle) {
    TazuClient &client = registered(slot(), QStringLiteral("erin_s"));
    host(client);
    // Prepared before the page opens, so that the very first request for the list gets the status
    // 500. A count of 1 limits the failure to that request.
    control(QStringLiteral("/control/fail"), Json{{"method", "GET"},
                                                  {"path", "/api/sessions"},
                                                  {"count", 1},
                                                  {"status", 500},
                                                  {"code", "x"},
                                                  {"message", "сбой"}});
    show(SettingsSection::security);
    // A failed load is counted too, which gives the test something to wait for although no row
    // appears.
    ASSERT_TRUE(spinUntil([&] { return sessions().loads() == 1; }));
    // An absent list differs from an empty one: without any answer the block has nothing to show
    // and keeps its spinner.
    EXPECT_FALSE(sessions().sessions());
    EXPECT_TRUE(sessions().rows().isEmpty());
    EXPECT_TRUE(sessions().spinner().isVisible());
}

TEST_F(SettingsViewSecurity, AnInvalidAddressShowsTheRuleAndSendsNothing) {
    TazuClient &client = registered(slot(), QStringLiteral("fred_s"));
    host(client);
    show(SettingsSection::security);
    const qint64 since = logEnd();
    tap(email().bindRow());
    answer(QStringLiteral("не адрес"));
    // The expected message comes from the same rule that judges the address, so a change of
    // wording does not break the test.
    const std::optional<QString> rule = Rules::emailError(QStringLiteral("не адрес"));
    ASSERT_TRUE(rule);
    EXPECT_TRUE(snackShows(*rule));
    // Counted from before the tap, so a request sent by either the tap or the answer would be
    // found.
    EXPECT_EQ(count(log(since), QStringLiteral("POST"), QStringLiteral("/api/me/email")), 0);
}

TEST_F(SettingsViewSecurity, AServerRefusalShowsItsMessageAsPlainText) {
    TazuClient &client = registered(slot(), QStringLiteral("ilya_s"));
    host(client);
    show(SettingsSection::security);
    control(QStringLiteral("/control/fail"), Json{{"method", "POST"},
                                                  {"path", "/api/me/email"},
                                                  {"count", 1},
                                                  {"status", 409},
                                                  {"code", "taken"},
                                                  {"message", "<b>Адрес</b> занят"}});
    tap(email().bindRow());
    // A well-formed address passes the local rule, so it is the server's 409 that produces the
    // message.
    answer(QStringLiteral("ilya@example.org"));
    // The tags are drawn as they came; the drawn runs split where the script changes.
    EXPECT_TRUE(spinUntil([&] { return snackText().remove(QLatin1Char(' ')) == QStringLiteral("<b>Адрес</b>занят"); }));
    EXPECT_FALSE(client.me()->emailVerified);
}

TEST_F(SettingsViewSecurity, BindingWithTheMailedCodeVerifiesTheAddress) {
    TazuClient &client = registered(slot(), QStringLiteral("gina_s"));
    host(client);
    show(SettingsSection::security);
    const QString address = QStringLiteral("gina@example.org");
    sendAddress(address);
    answer(mailedCode(address));
    EXPECT_TRUE(snackShows(QStringLiteral("Почта подтверждена")));
    // The address row takes the place of the bind row once the address is verified, so its
    // presence marks the end of the binding.
    ASSERT_TRUE(spinUntil([&] { return email().addressRow() != nullptr; }));
    EXPECT_EQ(email().addressRow()->text(), address);
    EXPECT_EQ(email().addressRow()->subtitle(), QStringLiteral("Почта подтверждена"));
    EXPECT_TRUE(client.me()->emailVerified);

    // The login-code switch round-trips through the server.
    ASSERT_NE(email().codesRow(), nullptr);
    EXPECT_FALSE(email().codesRow()->isChecked());
    tap(email().codesRow());
    ASSERT_TRUE(spinUntil([&] { return client.me()->loginCodes; }));
    // The row is looked up again and checked for null on each try, since the block may replace its
    // rows when the profile changes.
    ASSERT_TRUE(spinUntil([&] { return email().codesRow() && email().codesRow()->isChecked(); }));
    tap(email().codesRow());
    ASSERT_TRUE(spinUntil([&] { return !client.me()->loginCodes; }));

    // Unbinding clears the address.
    tap(email().addressRow()->trailing());
    ASSERT_TRUE(spinUntil([&] { return email().bindRow() != nullptr; }));
    // Holds whether the server drops the address itself or only its verified mark.
    EXPECT_FALSE(client.me()->email && client.me()->emailVerified);
}

TEST_F(SettingsViewSecurity, CancellingTheCodeDialogLeavesTheAddressUnverified) {
    TazuClient &client = registered(slot(), QStringLiteral("hugo_s"));
    host(client);
    show(SettingsSection::security);
    const qint64 since = logEnd();
    sendAddress(QStringLiteral("hugo@example.org"));
    press(QStringLiteral("Отмена"));
    // A cancel sends nothing that could be waited for, so the pause leaves time for a stray
    // confirmation to reach the log.
    spinFor(200);
    EXPECT_EQ(count(log(since), QStringLiteral("POST"), QStringLiteral("/api/me/email/confirm")), 0);
    EXPECT_FALSE(client.me()->emailVerified);
    // An address that was sent but not confirmed still leaves the bind row, so the user can start
    // again.
    EXPECT_NE(email().bindRow(), nullptr);
}

} // namespace
} // namespace tazu::test
