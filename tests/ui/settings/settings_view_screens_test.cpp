// Writes (under Xvfb with TAZU_WRITE_SCREENS set) and checks the committed
// screenshots docs/screens/settings-menu-*.png, settings-profile-*.png,
// settings-notifications-*.png, settings-security-*.png (with sessions, a
// lock code set and a verified address),
// settings-about-*.png and settings-accounts-*.png.
//
// What changes from run to run is taken from the committed picture before
// the comparison: the stand-in servers' ports in addresses and the times of
// the sessions' last activity.
//
// Exempt from the contrast check, as their colours are fixed: the section
// headers in the theme's primary colour, the logout texts in its error
// colour, the muted note and the disabled picture rows.

#include "ui/settings/settings_view_world.h"

#include "fixtures/fake_notifications/fake_notifications.h"
#include "ui/home/home_screens.h"

#include "app/data/account_book.h"
#include "app/lock/app_lock.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/settings/accounts_section.h"
#include "app/ui/settings/email_block.h"
#include "app/ui/settings/sessions_block.h"
#include "support/run_sync.h"

#include <QApplication>
#include <QPainter>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

namespace tazu::test {
namespace {

constexpr int kWidth = 720;
// Where a row's text begins: after its padding, icon and gap.
constexpr int kRowTextLeft = kit::kRowPaddingH + kit::kRowIconPx + kit::kRowIconGap;

class SettingsViewScreens : public SettingsViewWorld, public ::testing::WithParamInterface<Mode> {
protected:
    // A signed-in user with a name, an about text and a second device.
    TazuClient &user() {
        TazuClient &client = ready(slot(), QStringLiteral("alice"));
        runSync(client.updateProfile(QStringLiteral("Алиса Смирнова"), QStringLiteral("Пишу код и пеку хлеб")));
        return client;
    }
    void hostThemed(TazuClient &client) {
        host(client, true);
        theme->setMode(GetParam() == Mode::light ? ThemeMode::light : ThemeMode::dark);
        ASSERT_TRUE(QTest::qWaitFor([&] { return theme->current() == theme->target(); }, 3000));
    }

    // The text part of `row` within the page, to be taken from the committed picture.
    [[nodiscard]] QRect textOf(ListRow *row) const {
        const int right = row->trailing() ? row->trailing()->x() : row->width();
        return QRect(row->mapTo(page.get(), QPoint(kRowTextLeft, 0)), QSize(right - kRowTextLeft, row->height()));
    }

    // The page at its whole height, its `changing` parts from the committed picture, checked.
    void shoot(const char *name, const QList<ListRow *> &changing = {}) {
        page->resize(kWidth, 600);
        window->resize(kWidth, 600);
        QCoreApplication::processEvents();
        auto *scroll = page->findChild<QScrollArea *>();
        const int height = page->height() - scroll->viewport()->height() + scroll->widget()->sizeHint().height();
        QImage now = restingShot(*window, *page, QSize(kWidth, height));
        const AppTheme &colours = ThemeManager::of(page.get());
        expectReadable(*page, now,
                       {colours.scheme.primary, colours.scheme.error, colours.colors.muted,
                        kit::colour(colours.scheme.onSurface, kit::kDisabledOpacity).rgba(),
                        kit::colour(colours.scheme.onSurfaceVariant, kit::kDisabledOpacity).rgba()});
        const QString path = screenPath(name, GetParam());
        const QImage committed(path);
        if (qEnvironmentVariableIsEmpty("TAZU_WRITE_SCREENS") && committed.size() == now.size()) {
            QPainter painter(&now);
            for (ListRow *row : changing) {
                const QRect box = textOf(row);
                painter.drawImage(box, committed, box);
            }
        }
        checkScreen(now, path);
    }
};

TEST_P(SettingsViewScreens, Menu) {
    hostThemed(user());
    show(std::nullopt);
    shoot("settings-menu");
}

TEST_P(SettingsViewScreens, Profile) {
    hostThemed(user());
    show(SettingsSection::profile);
    shoot("settings-profile");
}

TEST_P(SettingsViewScreens, Notifications) {
    FakeNotifications server;
    hostThemed(user());
    runSync(providers().notifier().start());
    show(SettingsSection::notifications);
    shoot("settings-notifications");
}

TEST_P(SettingsViewScreens, Security) {
    TazuClient &client = user();
    (void)newDevice(slot(), QStringLiteral("alice"));
    // A verified address with login codes, bound as the page does.
    const QString address = QStringLiteral("alice@example.org");
    const QString token = *client.currentApi()->token();
    const Response sent = http().call(QStringLiteral("POST"), QStringLiteral("/api/me/email"),
                                      Json{{"email", address.toStdString()}}, token);
    ASSERT_EQ(sent.status, 200) << sent.raw.toStdString();
    const Response mailed =
        http().control(QStringLiteral("GET"), QStringLiteral("/control/codes/last?email=") + address);
    const Response confirmed = http().call(QStringLiteral("POST"), QStringLiteral("/api/me/email/confirm"),
                                           Json{{"challengeId", sent.body.value("challengeId", std::string())},
                                                {"code", mailed.body.value("code", std::string())}},
                                           token);
    ASSERT_EQ(confirmed.status, 200) << confirmed.raw.toStdString();
    const Response codes =
        http().call(QStringLiteral("PATCH"), QStringLiteral("/api/me"), Json{{"loginCodes", true}}, token);
    client.setMe(MeDto::fromJson(J::of(codes.body)));
    hostThemed(client);
    runSync(providers().lock().setCode(QStringLiteral("2580")));
    show(SettingsSection::security);
    auto *sessions = page->body()->findChild<SessionsBlock *>();
    ASSERT_TRUE(spinUntil([&] { return sessions->rows().size() == 2; }));
    ASSERT_NE(page->body()->findChild<EmailBlock *>()->addressRow(), nullptr);
    shoot("settings-security", sessions->rows());
}

TEST_P(SettingsViewScreens, About) {
    hostThemed(user());
    show(SettingsSection::about);
    shoot("settings-about", {row(client().server())});
}

TEST_P(SettingsViewScreens, Accounts) {
    QTemporaryDir secondDir;
    DevServerProcess second;
    ASSERT_TRUE(second.start(secondDir.path())) << second.errors().toStdString();
    const QString secondUrl = QStringLiteral("http://127.0.0.1:%1").arg(second.port());
    TazuClient &client = user();
    runSync(client.addAccount());
    runSync(client.registerAccount(secondUrl, QStringLiteral("alice_work"), QStringLiteral("Алиса (работа)"),
                                   QStringLiteral("alice_work-password")));
    runSync(client.addAccount());
    runSync(client.registerAccount(url(), QStringLiteral("boris"), QStringLiteral("Борис"),
                                   QStringLiteral("boris-password")));
    for (const SavedSession &s : runSync(client.accountBook().list())) {
        if (s.username == QStringLiteral("alice")) {
            runSync(client.switchAccount(s));
        }
    }
    hostThemed(client);
    show(SettingsSection::accounts);
    auto *section = page->body()->findChild<AccountsSection *>();
    ASSERT_TRUE(spinUntil([&] { return section->accountRows().size() == 3 && section->serverRows().size() == 2; }));
    QList<ListRow *> changing = section->accountRows();
    changing << section->serverRows();
    shoot("settings-accounts", changing);
    page.reset();
    second.stop();
}

INSTANTIATE_TEST_SUITE_P(Themes, SettingsViewScreens, ::testing::Values(Mode::light, Mode::dark),
                         [](const ::testing::TestParamInfo<Mode> &info) {
                             return info.param == Mode::light ? "light" : "dark";
                         });

} // namespace
} // namespace tazu::test
