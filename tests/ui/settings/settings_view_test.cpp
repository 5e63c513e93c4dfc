// The settings view against the stand-in: the menu and its pages, the
// profile edits, the notifications page, logout and the own-server switch.
#include "ui/settings/settings_view_world.h"

#include "fixtures/fake_notifications/fake_notifications.h"
#include "ui/root/root_fixture.h"

#include "app/data/account_book.h"
#include "app/ui/auth/auth_screen.h"
#include "app/ui/kit/app_bar.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/kit/switch_row.h"
#include "app/ui/kit/text_field.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/root/home_shell.h"
#include "app/ui/settings/logout_button.h"
#include "app/ui/settings/notify_section.h"
#include "app/ui/settings/own_profile_header.h"
#include "app/ui/settings/profile_settings.h"
#include "protocol/rules.h"
#include "support/run_sync.h"

#include <QTest>

namespace tazu::test {
namespace {

// Signs in one user, hosts that client's pages and counts what the user's edits send to the
// server. Tests that count requests take logEnd() right before the step they measure and pass it
// back as `since`.
class SettingsViewTest : public SettingsViewWorld {
protected:
    // Call it before show() or providers(): both read the back of `services`, which is empty until
    // host() has added the client's services.
    TazuClient &signedIn(bool desktopNotify = false) {
        TazuClient &client = registered(slot(), QStringLiteral("alice_s"));
        host(client, desktopNotify);
        return client;
    }
    // Counts the profile updates logged from `since` on, so that requests from signing up or from
    // an earlier edit stay out of the number.
    [[nodiscard]] int patches(qint64 since) {
        return count(log(since), QStringLiteral("PATCH"), QStringLiteral("/api/me"));
    }
    // One past the last logged seq, so a log read from here holds later requests only: with 41 as
    // the last seq it returns 42. An empty log gives 0.
    [[nodiscard]] qint64 logEnd() {
        const Json entries = log();
        return entries.empty() ? 0 : entries.back().value("seq", qint64(0)) + 1;
    }
};

TEST_F(SettingsViewTest, TheMenuListsTheSectionsInOrderAndEveryRowOpensItsPage) {
    signedIn();
    // After this the stack holds only the menu, so the size of 2 expected below means one section
    // page over it.
    controller.open(SettingsPage{}, true);
    SettingsView &menu = show(std::nullopt);
    EXPECT_EQ(menu.bar().title(), QStringLiteral("Настройки"));
    QStringList titles;
    for (ListRow *r : menu.body()->findChildren<ListRow *>()) {
        titles << r->text();
    }
    const QStringList expected{
        QStringLiteral("Профиль"),      QStringLiteral("Аккаунты"),    QStringLiteral("Уведомления и звуки"),
        QStringLiteral("Оформление"),   QStringLiteral("Папки чатов"), QStringLiteral("Медиа"),
        QStringLiteral("Безопасность"), QStringLiteral("Звонки"),      QStringLiteral("Свой сервер"),
        QStringLiteral("О приложении")};
    EXPECT_EQ(titles, expected);
    EXPECT_EQ(menu.body()->findChild<OwnProfileHeader *>()->subtitle(), QStringLiteral("@alice_s"));
    EXPECT_NE(menu.body()->findChild<LogoutButton *>(), nullptr);

    // The rows carry the section's text form as their object name. No home shell follows the
    // controller here, so a tap changes only its stack, and `menu` stays the shown view through
    // the loop.
    for (const SettingsSection section : kSettingsSections) {
        tap(menu.body()->findChild<ListRow *>(textForm(section)));
        ASSERT_EQ(controller.top(), std::optional<HomePage>(SettingsPage{section})) << textForm(section).toStdString();
        // The page already on top is not pushed again.
        tap(menu.body()->findChild<ListRow *>(textForm(section)));
        EXPECT_EQ(controller.pages().size(), 2);
        controller.pop();
    }
    tap(menu.body()->findChild<ListRow *>(QStringLiteral("folders")));
    EXPECT_EQ(controller.top(), std::optional<HomePage>(FoldersPage{}));

    // A section's page carries its title, and its back arrow pops it.
    controller.open(SettingsPage{SettingsSection::about});
    // show() deletes the page it replaces, so `menu` dangles from here on and must not be used
    // again.
    SettingsView &about = show(SettingsSection::about);
    EXPECT_EQ(about.bar().title(), QStringLiteral("О приложении"));
    EXPECT_LE(about.body()->width(), 720);
    emit about.bar().backRequested();
    EXPECT_EQ(controller.top(), std::optional<HomePage>(FoldersPage{}));
}

// The height `widget` asks for at its width.
int ownHeight(const QWidget &widget) {
    // Wrapped text needs more lines the narrower it is, so for such widgets sizeHint() could give
    // the height for another width than the current one.
    return widget.hasHeightForWidth() ? widget.heightForWidth(widget.width()) : widget.sizeHint().height();
}

TEST_F(SettingsViewTest, APageShorterThanTheWindowKeepsItsSpacingAndLeavesTheRoomBelow) {
    signedIn();
    std::vector<std::optional<SettingsSection>> pages{std::nullopt};
    pages.insert(pages.end(), kSettingsSections.begin(), kSettingsSections.end());
    for (const std::optional<SettingsSection> &section : pages) {
        const std::string name = section ? textForm(*section).toStdString() : "menu";
        SettingsView &view = show(section);
        // Taller than any page's content. The body's blocks are spaced for
        // its own height: stretched taller, they would drift apart.
        view.resize(view.width(), 3000);
        QCoreApplication::processEvents();
        QWidget &body = *view.body();
        // Layouts are recomputed from posted events; activating the one that holds the body makes
        // its geometry current before it is measured.
        body.parentWidget()->layout()->activate();
        // The body sits at the top with exactly its own height: one that asks for 800 must stay at
        // 800, with the spare room left below it.
        EXPECT_EQ(body.y(), 0) << name;
        EXPECT_EQ(body.height(), ownHeight(body)) << name;
    }
    // At a laptop's height the version stands right over its label, as a
    // row's two lines do.
    SettingsView &about = show(SettingsSection::about);
    about.resize(about.width(), 700);
    QCoreApplication::processEvents();
    const auto *status = page->body()->findChild<TextLabel *>(QStringLiteral("updateStatus"));
    ASSERT_NE(status, nullptr);
    const TextLabel *version = nullptr;
    for (const TextLabel *label : page->body()->findChildren<TextLabel *>()) {
        if (label->text().startsWith(QStringLiteral("Tazu "))) {
            version = label;
        }
    }
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(status->text(), QStringLiteral("Версия"));
    EXPECT_EQ(version->height(), ownHeight(*version));
    EXPECT_EQ(status->height(), ownHeight(*status));
    // bottom() is the last pixel row inside the label, y + height - 1. A version label at y 100
    // and 20 high has bottom 119, so a status label touching it at 120 gives 1, and the limit of 4
    // allows a gap of up to 3 pixels.
    EXPECT_LE(status->y() - version->geometry().bottom(), 4);
}

TEST_F(SettingsViewTest, InTheHomeShellEverySectionOpensItsPage) {
    TazuClient &client = registered(slot(), QStringLiteral("ivan_s"));
    Root root(client);
    HomeShell *shell = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (shell = root.app.findChild<HomeShell *>()) != nullptr; }));
    shell->controller().open(SettingsPage{}, true);
    for (const SettingsSection section : kSettingsSections) {
        SettingsView *menu = nullptr;
        // The search also returns hidden views and section pages, so the menu is the visible view
        // with no section and a body. It is looked up anew for each section, because after the pop
        // below it has to come back first.
        ASSERT_TRUE(spinUntil([&] {
            for (SettingsView *view : shell->findChildren<SettingsView *>()) {
                if (view->isVisible() && !view->section() && view->body()) {
                    menu = view;
                }
            }
            return menu != nullptr;
        }));
        tap(menu->body()->findChild<ListRow *>(textForm(section)));
        EXPECT_TRUE(spinUntil([&] {
            for (SettingsView *view : shell->findChildren<SettingsView *>()) {
                // The body must be visible too: a view can be on screen with its body missing or
                // hidden, as it is while no user is known.
                if (view->isVisible() && view->section() == section && view->body() && view->body()->isVisible()) {
                    return true;
                }
            }
            return false;
        })) << textForm(section).toStdString();
        shell->controller().pop();
    }
}

TEST_F(SettingsViewTest, ThePageIsEmptyUntilTheUserIsKnown) {
    ClientSlot &s = slot();
    TazuClient &first = registered(s, QStringLiteral("bob_s"));
    const MeDto me = *first.me();
    // A client of the same stores that has not restored yet knows no user.
    TazuClient &client = open(s);
    host(client);
    SettingsView &menu = show(std::nullopt);
    EXPECT_TRUE(menu.body() == nullptr || !menu.body()->isVisible());
    // Nothing spins the event loop after this, so the view has to build and show its body within
    // setMe() itself.
    client.setMe(me);
    ASSERT_NE(menu.body(), nullptr);
    EXPECT_TRUE(menu.body()->isVisible());
    EXPECT_EQ(menu.body()->findChild<OwnProfileHeader *>()->name(), me.user.displayName);
}

TEST_F(SettingsViewTest, ANameEditSendsOnePatchAndThePageRedrawsFromTheAnswer) {
    TazuClient &client = signedIn();
    show(SettingsSection::profile);
    auto *profile = page->body()->findChild<ProfileSettings *>();
    const qint64 since = logEnd();
    tap(&profile->nameRow());
    answer(QStringLiteral("Алиса Новая"));
    // The row is the signal that the answer has come. The client's user and the header are then
    // read without waiting, so both must be up to date by that time.
    ASSERT_TRUE(spinUntil([&] { return profile->nameRow().text() == QStringLiteral("Алиса Новая"); }));
    EXPECT_EQ(client.me()->user.displayName, QStringLiteral("Алиса Новая"));
    EXPECT_EQ(patches(since), 1);
    EXPECT_EQ(page->body()->findChild<OwnProfileHeader *>()->name(), QStringLiteral("Алиса Новая"));
}

TEST_F(SettingsViewTest, ABioOf140UnitsIsSavedAndOneMoreIsRefusedBeforeSending) {
    TazuClient &client = signedIn();
    show(SettingsSection::profile);
    auto *profile = page->body()->findChild<ProfileSettings *>();
    // 139 Latin letters and one Cyrillic letter make 140 UTF-16 units but 141 bytes in UTF-8, so a
    // limit counted in bytes would refuse this text.
    const QString bio = QString(139, QLatin1Char('a')) + QStringLiteral("я");
    ASSERT_EQ(bio.size(), 140);
    tap(&profile->bioRow());
    answer(bio);
    ASSERT_TRUE(spinUntil([&] { return client.me()->user.bio == bio; }));
    EXPECT_EQ(profile->bioRow().text(), bio);

    const qint64 since = logEnd();
    tap(&profile->bioRow());
    answer(bio + QStringLiteral("!"));
    EXPECT_TRUE(snackShows(QStringLiteral("О себе — не длиннее 140 знаков")));
    // No condition can show that something was not sent, so the test gives a stray request 200 ms
    // to reach the log before counting.
    spinFor(200);
    EXPECT_EQ(patches(since), 0);
    EXPECT_EQ(client.me()->user.bio, bio);
}

TEST_F(SettingsViewTest, AnInvalidNameShowsTheRuleAndCancellingSendsNothing) {
    TazuClient &client = signedIn();
    show(SettingsSection::profile);
    auto *profile = page->body()->findChild<ProfileSettings *>();
    const QString before = client.me()->user.displayName;
    const qint64 since = logEnd();

    tap(&profile->nameRow());
    answer(QStringLiteral("   "));
    const std::optional<QString> rule = Rules::displayNameError(QStringLiteral("   "));
    ASSERT_TRUE(rule);
    EXPECT_TRUE(snackShows(*rule));

    tap(&profile->nameRow());
    press(QStringLiteral("Отмена"));
    tap(&profile->bioRow());
    press(QStringLiteral("Отмена"));
    spinFor(200);
    EXPECT_EQ(patches(since), 0);
    EXPECT_EQ(client.me()->user.displayName, before);
}

TEST_F(SettingsViewTest, WithMessagesOffThePreviewSwitchIsDisabledAndKeepsItsValue) {
    signedIn();
    show(SettingsSection::notifications);
    auto *section = page->body()->findChild<NotifySection *>();
    ASSERT_TRUE(section->previewRow().isChecked());
    // The preview goes off first so that its kept value differs from the initial one: if switching
    // messages off and on again reset it to on, the last check would fail.
    tap(&section->previewRow());
    EXPECT_FALSE(providers().notifier().preview());
    tap(&section->messagesRow());
    EXPECT_FALSE(providers().notifier().messages());
    EXPECT_FALSE(section->previewRow().isEnabled());
    EXPECT_FALSE(section->previewRow().isChecked());
    tap(&section->messagesRow());
    EXPECT_TRUE(section->previewRow().isEnabled());
    EXPECT_FALSE(section->previewRow().isChecked());

    tap(&section->soundRow());
    EXPECT_FALSE(providers().notifier().sound());
    const bool tray = providers().notifier().closeToTray();
    tap(&section->trayRow());
    EXPECT_EQ(providers().notifier().closeToTray(), !tray);
    EXPECT_EQ(section->trayRow().isChecked(), !tray);
}

TEST_F(SettingsViewTest, WithANotificationServiceThereIsNoPermissionRow) {
    // Has to exist before signedIn(true) builds the notifier and start() runs, so that a service
    // answers on the private bus.
    FakeNotifications server;
    signedIn(true);
    show(SettingsSection::notifications);
    auto *section = page->body()->findChild<NotifySection *>();
    runSync(providers().notifier().start());
    // The row leaves the section when the permission is granted; the change may come after start()
    // has finished, so it is waited for.
    EXPECT_TRUE(spinUntil([&] { return section->permissionRow() == nullptr; }));
    EXPECT_EQ(providers().notifier().permission(), NotifyPermission::granted);
}

TEST_F(SettingsViewTest, WithoutANotificationServiceThePageSaysSo) {
    signedIn(true);
    show(SettingsSection::notifications);
    auto *section = page->body()->findChild<NotifySection *>();
    ASSERT_NE(section->permissionRow(), nullptr);
    EXPECT_EQ(section->permissionRow()->text(), QStringLiteral("Включить уведомления"));
    runSync(providers().notifier().start());
    // permissionRow() is asked again on each round and checked for null, since the section can
    // drop the row, as it does when permission is granted.
    ASSERT_TRUE(spinUntil([&] {
        return section->permissionRow() &&
               section->permissionRow()->text() == QStringLiteral("Уведомления здесь недоступны");
    }));
    EXPECT_EQ(section->permissionRow()->subtitle(), QStringLiteral("Этот браузер их не поддерживает"));
}

TEST_F(SettingsViewTest, TheMenuAndTheAboutPageEndWithTheSameLogoutDialog) {
    TazuClient &client = signedIn();
    show(SettingsSection::about);
    EXPECT_EQ(row(client.server()) != nullptr, true);
    tap(&page->body()->findChild<LogoutButton *>()->button());
    Dialog *asked = shownDialog();
    ASSERT_NE(asked, nullptr);
    press(QStringLiteral("Отмена"));
    spinFor(200);
    EXPECT_EQ(client.status(), AuthStatus::loggedIn);

    show(std::nullopt);
    const qint64 since = logEnd();
    tap(&page->body()->findChild<LogoutButton *>()->button());
    press(QStringLiteral("Выйти"));
    // The log is read as soon as the status changes, so the server must have had the logout
    // request before the client reports loggedOut.
    ASSERT_TRUE(spinUntil([&] { return client.status() == AuthStatus::loggedOut; }));
    EXPECT_EQ(count(log(since), QStringLiteral("POST"), QStringLiteral("/api/auth/logout")), 1);
}

TEST_F(SettingsViewTest, TheOwnServerSwitchLandsOnTheSignInScreenOfTheNewServer) {
    TazuClient &client = registered(slot(), QStringLiteral("carol_s"));
    Root root(client);
    const QString fresh = QStringLiteral("https://tazu.example.org");
    // switchToServer() is static and needs no settings page; runSync() carries it to its end, so
    // the status and the server can be checked at once.
    runSync(SettingsView::switchToServer(client, fresh));
    EXPECT_EQ(client.status(), AuthStatus::loggedOut);
    EXPECT_EQ(client.server(), fresh);
    AuthScreen *screen = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (screen = root.app.findChild<AuthScreen *>()) != nullptr; }));
    auto *server = screen->findChild<TextField *>(QStringLiteral("server"));
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->text(), fresh);
    // The account that was signed in stays saved.
    EXPECT_EQ(runSync(client.accountBook().list()).size(), 1);
}

} // namespace
} // namespace tazu::test
