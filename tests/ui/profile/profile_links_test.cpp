// Profile links read, built and opened against the stand-in server, and the
// scanner page that would read them.

#include "ui/groups/link_world.h"

#include "app/state/users_model.h"
#include "app/ui/kit/app_bar.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/profile/links/link_opening.h"
#include "app/ui/profile/links/qr_scan_page.h"
#include "app/ui/profile/links/scan_profile_qr.h"
#include "app/ui/root/navigator.h"
#include "app/ui/widgets/links/profile_link.h"
#include "support/run_sync.h"
#include "util/detached.h"

#include <QApplication>
#include <QTest>
#include <QUrl>

namespace tazu::test {
namespace {

// Checks links first as text, parsed and built without a server, then opens them for a signed-in
// alice, and last drives the scanner page in a window. An opening takes the text, the snacks, the
// page stack, the address of the own server and the model of users; it ends either with a profile
// page and true, or with a snack and false. Tests that claim silence take nextSeq before they act
// and count the log from there. The search path below serves both for those counts and for the
// failure one test arranges.
const QString kSearch = QStringLiteral("/api/users/search");

TEST(ProfileLinks, OnlyAValidUsernameUnderUIsAProfileLink) {
    struct Case {
        const char *text;
        std::optional<std::pair<const char *, const char *>> parts;
    };
    // The accepted rows show what is tolerated: outer spaces, a closing slash, a query, and @
    // either plain or as %40. The port stays part of the authority and the name keeps its case. In
    // the others the name, the path, the scheme or the host is wrong.
    const std::vector<Case> cases = {
        {"https://tazu.example/u/alice", std::pair("tazu.example", "alice")},
        {" https://tazu.example/u/@Some_User/ ", std::pair("tazu.example", "Some_User")},
        {"http://tazu.example:8443/u/alice?from=qr", std::pair("tazu.example:8443", "alice")},
        {"https://tazu.example/u/%40alice", std::pair("tazu.example", "alice")},
        {"https://tazu.example/u/ab", std::nullopt},
        {"https://tazu.example/u/bad__name", std::nullopt},
        {"https://tazu.example/u/alice/more", std::nullopt},
        {"https://tazu.example/g/alice", std::nullopt},
        {"https://tazu.example/alice", std::nullopt},
        {"https:///u/alice", std::nullopt},
        {"tazu://tazu.example/u/alice", std::nullopt},
        {"/u/alice", std::nullopt},
        {"это не ссылка", std::nullopt},
        {"https://tazu example/u/alice", std::nullopt},
    };
    for (const Case &c : cases) {
        const std::optional<ProfileLinkParts> parts = parseProfileLink(QString::fromUtf8(c.text));
        // Has to be an ASSERT: the lines below read c.parts whenever something was parsed, and
        // that is valid only if both sides agree.
        ASSERT_EQ(parts.has_value(), c.parts.has_value()) << c.text;
        if (parts) {
            EXPECT_EQ(parts->authority, QString::fromUtf8(c.parts->first)) << c.text;
            EXPECT_EQ(parts->username, QString::fromUtf8(c.parts->second)) << c.text;
        }
    }
}

TEST(ProfileLinks, TheLinkIsTheServerWithThePathOfTheName) {
    EXPECT_EQ(profileLink(QStringLiteral("https://tazu.example"), QStringLiteral("alice")),
              QStringLiteral("https://tazu.example/u/alice"));
    // The path of the server's address is replaced, so /api does not end up in the link, while the
    // port is kept.
    EXPECT_EQ(profileLink(QStringLiteral("https://tazu.example:8443/api"), QStringLiteral("Some_User")),
              QStringLiteral("https://tazu.example:8443/u/Some_User"));
}

class ProfileLinksLive : public LinkWorld {
protected:
    // Waits for the opening to finish and returns its answer, so pages and snacks can be checked
    // right after the call.
    bool openLink(const QString &text) {
        return runSync(openProfileLink(text, *snacks, pages, server(), alice->users()));
    }
    // A link to `name` on our server, over https whatever the server speaks.
    QString linkTo(const QString &name) const {
        // As the scheme may differ from the server's own, these links count as ours only if host
        // and port are compared and the scheme is not.
        return QStringLiteral("https://") + authority() + QStringLiteral("/u/") + name;
    }
};

TEST_F(ProfileLinksLive, AFoundUserOpensAsTheRootPageWhateverTheCase) {
    // Two pages are open beforehand, and the list expected below has one: the profile replaces the
    // whole stack.
    pages.open(ChatPage{1});
    pages.open(ProfilePage{idOf(*carol)});
    EXPECT_TRUE(openLink(linkTo(QStringLiteral("@BoBbY/"))));
    EXPECT_EQ(pages.pages(), QList<HomePage>{ProfilePage{idOf(*bobby)}});
    EXPECT_EQ(snacks->current(), nullptr) << snack().toStdString();
}

TEST_F(ProfileLinksLive, AnUnknownNameIsReported) {
    EXPECT_FALSE(openLink(linkTo(QStringLiteral("nobody_here"))));
    EXPECT_TRUE(snackReads(QStringLiteral("@nobody_here не найден"))) << snack().toStdString();
    EXPECT_TRUE(pages.pages().isEmpty());
}

TEST_F(ProfileLinksLive, AnotherServerOrPortIsReportedWithoutARequest) {
    const QUrl own(server());
    QUrl otherPort(own);
    // Any port but the own will do: 1, or 2 if the server itself is on 1. The host stays the same,
    // so only the port can make the link foreign.
    otherPort.setPort(own.port() == 1 ? 2 : 1);
    const qint64 since = nextSeq();
    EXPECT_FALSE(openLink(profileLink(otherPort.toString(), QStringLiteral("bobby"))));
    EXPECT_TRUE(snackReads(QStringLiteral("Это профиль на другом сервере Tazu: ") + otherPort.authority()))
        << snack().toStdString();
    // Clears the first message, so that the next check cannot be met by a snack left from before.
    clearSnacks();
    EXPECT_FALSE(openLink(QStringLiteral("https://elsewhere.example/u/bobby")));
    EXPECT_TRUE(snackReads(QStringLiteral("Это профиль на другом сервере Tazu: elsewhere.example")))
        << snack().toStdString();
    clearSnacks();
    // The name of an existing user, yet not a link: it has to be refused as text and not looked
    // up.
    EXPECT_FALSE(openLink(QStringLiteral("bobby")));
    EXPECT_TRUE(snackReads(QStringLiteral("Это не QR-код профиля Tazu"))) << snack().toStdString();
    // The mark was taken before the first of the three openings, so this zero covers them all.
    EXPECT_EQ(count(log(since), QStringLiteral("GET"), kSearch), 0);
    EXPECT_TRUE(pages.pages().isEmpty());
}

TEST_F(ProfileLinksLive, ARefusalWhileLookingUpShowsTheServersMessage) {
    // Fails one search only. The text shown has to be the server's own and not the one for a name
    // that was not found.
    control(QStringLiteral("/control/fail"), Json{{"method", "GET"},
                                                  {"path", kSearch.toStdString()},
                                                  {"count", 1},
                                                  {"status", 503},
                                                  {"code", "unavailable"},
                                                  {"message", "Поиск временно недоступен"}});
    EXPECT_FALSE(openLink(linkTo(QStringLiteral("someone_new"))));
    EXPECT_TRUE(snackReads(QStringLiteral("Поиск временно недоступен"))) << snack().toStdString();
    EXPECT_TRUE(pages.pages().isEmpty());
}

TEST_F(ProfileLinksLive, TheScannerSaysTheCameraIsUnavailableAndLeavingOpensNothing) {
    Root root(*alice);
    resize(root, 900);
    // The Escape below goes to the widget with the focus, and there is one only while the window
    // is active.
    root.app.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root.app));
    HomeShell &shell = shellOf(root);
    const qint64 since = nextSeq();
    // The scan lasts as long as its page is open. Waiting for it here would never end, so it runs
    // detached while the test works on the page.
    startDetached(scanProfileQr(shell, root.providers, shell.controller()), QStringLiteral("сканер"));
    ASSERT_TRUE(spinUntil([&] { return root.app.findChild<QrScanPage *>() != nullptr; }));
    auto *page = root.app.findChild<QrScanPage *>();
    EXPECT_EQ(root.app.navigator().depth(), 2);
    EXPECT_EQ(page->bar().title(), QStringLiteral("Наведите камеру на QR-код"));
    EXPECT_TRUE(page->message().text().startsWith(QStringLiteral("Камера недоступна: ")));
    // The reason after the prefix depends on the machine, so only its presence is checked.
    EXPECT_GT(page->message().text().size(), QStringLiteral("Камера недоступна: ").size());

    // What it would read: only profile and group links close it.
    page->offer(QStringLiteral("https://example.org/"));
    // Still two deep, the shell and the scanner: a link of neither kind leaves the page open.
    EXPECT_EQ(root.app.navigator().depth(), 2);
    ASSERT_TRUE(spinUntil([&] {
        return page->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == page;
    }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // The key came from outside any event loop: the page goes with the next deferred deletions.
    ASSERT_TRUE(spinUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return root.app.findChild<QrScanPage *>() == nullptr;
    }));
    // Gives a late page or request time to appear, as the checks below are all about things that
    // must not happen.
    spinFor(200);
    EXPECT_EQ(root.app.navigator().depth(), 1);
    EXPECT_TRUE(shell.controller().pages().isEmpty());
    EXPECT_EQ(count(log(since), QStringLiteral("GET"), kSearch), 0);
    EXPECT_EQ(count(log(since), QStringLiteral("POST"), QStringLiteral("/api/groups/join")), 0);
}

TEST_F(ProfileLinksLive, ALinkTheScannerTakesIsOpened) {
    Root root(*alice);
    resize(root, 900);
    HomeShell &shell = shellOf(root);
    startDetached(scanProfileQr(shell, root.providers, shell.controller()), QStringLiteral("сканер"));
    ASSERT_TRUE(spinUntil([&] { return root.app.findChild<QrScanPage *>() != nullptr; }));
    // offer hands over the text as if the camera had read it, so the way from a link to its page
    // is tested without a camera.
    root.app.findChild<QrScanPage *>()->offer(linkTo(QStringLiteral("carol")));
    ASSERT_TRUE(spinUntil([&] { return !shell.controller().pages().isEmpty(); }));
    EXPECT_EQ(shell.controller().pages(), QList<HomePage>{ProfilePage{idOf(*carol)}});
    // The scanner has gone by itself, and the profile is open in the shell's own pages.
    EXPECT_EQ(root.app.navigator().depth(), 1);
}

} // namespace
} // namespace tazu::test
