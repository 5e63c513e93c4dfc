// Keys typed while a full page (a profile, settings) is in front stay on that
// page: none reaches the list or a chat behind it, opens a chat or sends.

#include "home_world.h"

#include "app/ui/chat/composer/composer.h"
#include "app/ui/chat/page/chat_header.h"
#include "app/ui/chat/page/chat_view.h"
#include "app/ui/home/chat_list_pane.h"
#include "app/ui/home/chat_search_results.h"
#include "app/ui/home/menu_drawer.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/root/home_controller.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

namespace tazu::test {
namespace {

class TypingOnFullPages;

// A way the user brings a full page to the front.
struct Opening {
    const char *name;
    int width;
    void (TypingOnFullPages::*open)(HomeShell &);
};

void PrintTo(const Opening &opening, std::ostream *out) {
    *out << opening.name;
}

class TypingOnFullPages : public HomeWorld, public ::testing::WithParamInterface<Opening> {
public:
    // Looks bob up in the list's search and clicks the person the server found; alice has no chats yet, so the
    // list behind offers its one button.
    void openFoundPerson(HomeShell &shell) {
        const QString username = QStringLiteral("bob_two");
        ChatListPane &pane = shell.list();
        QTest::mouseClick(&pane.searchField(), Qt::LeftButton);
        QTest::keyClicks(&pane.searchField(), username);
        QWidget *found = nullptr;
        ASSERT_TRUE(spinUntil([&] {
            for (QWidget *row : pane.results().findChildren<QWidget *>(QStringLiteral("searchRow"))) {
                found = row->isVisible() && row->accessibleName() == username ? row : found;
            }
            return found != nullptr;
        }));
        QTest::mouseClick(found, Qt::LeftButton);
    }

    void openSettingsFromTheDrawer(HomeShell &shell) {
        shell.drawer().open();
        for (ListRow *row : shell.findChild<MenuDrawer *>()->findChildren<ListRow *>(QStringLiteral("drawerItem"))) {
            if (row->accessibleName() == u"Настройки") {
                QTest::mouseClick(row, Qt::LeftButton);
            }
        }
    }

    // Opens the chat with bob, lets its composer take the keys, then taps its header.
    void openPeerFromTheChatHeader(HomeShell &shell) {
        shell.controller().open(ChatPage{direct(*alice, *bob)}, true);
        auto *chat = qobject_cast<ChatView *>(shell.detail());
        ASSERT_TRUE(chat);
        ASSERT_TRUE(
            spinUntil([&] { return chat->composer() && QApplication::focusWidget() == &chat->composer()->field(); }));
        QTest::mouseClick(&chat->header().infoArea(), Qt::LeftButton);
    }

protected:
    void SetUp() override {
        HomeWorld::SetUp();
        alice = &ready(slot(), QStringLiteral("alice_types"));
        bob = &ready(slot(), QStringLiteral("bob_two"));
    }

    // Types as a person does: one key at a time into whatever has the focus, the program running in between.
    static void typeLikeAPerson(HomeShell &shell, const QString &text) {
        for (const QChar c : text) {
            QWidget *focus = QApplication::focusWidget();
            EXPECT_TRUE(focus && (focus == shell.detail() || shell.detail()->isAncestorOf(focus)))
                << "'" << QString(c).toStdString() << "' would go to "
                << (focus ? focus->metaObject()->className() : "nothing");
            if (c == u'\n') {
                QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_Return);
            } else {
                QTest::keyClick(static_cast<QWidget *>(nullptr), c.toLatin1());
            }
            QApplication::processEvents();
        }
    }

    // The paths of alice's requests that change something on the server, since `mark`.
    QStringList postsSince(qint64 mark) {
        QStringList paths;
        for (const Json &entry : log(mark)) {
            if (entry.value("method", std::string()) == "POST" && entry.value("userId", qint64(0)) == idOf(*alice)) {
                paths.append(QString::fromStdString(entry.value("path", std::string())));
            }
        }
        return paths;
    }

    TazuClient *alice = nullptr;
    TazuClient *bob = nullptr;
};

TEST_P(TypingOnFullPages, KeysTypedOnThePageNeitherOpenAChatNorSend) {
    Root root(*alice);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root.app));
    resize(root, GetParam().width, 768);
    HomeShell &shell = shellOf(root);
    (this->*GetParam().open)(shell);
    ASSERT_TRUE(spinUntil([&] {
        const std::optional<HomePage> top = shell.controller().top();
        return top && !std::holds_alternative<ChatPage>(*top) && shell.detail();
    }));
    const QList<HomePage> pages = shell.controller().pages();
    const qsizetype chats = alice->chats().chats().size();
    const qint64 mark = log().back().value("seq", qint64(0)) + 1;

    typeLikeAPerson(shell, QStringLiteral("Hello Bob\n"));
    // Long enough for a chat opened by mistake to show and take the rest.
    spinFor(300);

    EXPECT_EQ(shell.controller().pages(), pages);
    EXPECT_EQ(alice->chats().chats().size(), chats);
    EXPECT_FALSE(shell.drawer().isOpen());
    EXPECT_EQ(postsSince(mark), QStringList()) << "nothing opened or sent on the server";
}

INSTANTIATE_TEST_SUITE_P(
    Openings, TypingOnFullPages,
    ::testing::Values(Opening{"FoundPersonTwoPanes", 1366, &TypingOnFullPages::openFoundPerson},
                      Opening{"FoundPersonOnePane", 600, &TypingOnFullPages::openFoundPerson},
                      Opening{"SettingsTwoPanes", 1366, &TypingOnFullPages::openSettingsFromTheDrawer},
                      Opening{"SettingsOnePane", 600, &TypingOnFullPages::openSettingsFromTheDrawer},
                      Opening{"PeerFromTheChatHeader", 1366, &TypingOnFullPages::openPeerFromTheChatHeader}),
    [](const ::testing::TestParamInfo<Opening> &info) { return std::string(info.param.name); });

} // namespace
} // namespace tazu::test
