// Checks the committed screenshots of the chat list and the drawer
// (docs/screens/chat-list-*.png and drawer-*.png, written by this test under
// Xvfb when TAZU_WRITE_SCREENS is set): a seeded list with pinned, muted,
// unread, typing and draft rows under folder tabs, in the wide and the
// narrow layout, the search, the chat menu, a half swipe and the drawer;
// and the lock button beside the search at the program's first width
// (chat-list-lock-*.png).
//
// Exempt, because their colours are fixed: the white texts on avatars,
// badges, the swipe backgrounds and the drawer's header, the texts in the
// theme's primary colour, the open chat's bubble times, and the half-swiped
// row, moved out of place.

#include "home_screens.h"

#include "app/data/chat_message.h"
#include "app/state/chat_folder.h"
#include "app/state/chat_folders_model.h"
#include "app/ui/home/chat_list.h"
#include "app/ui/home/chat_list_pane.h"
#include "app/ui/home/chat_search_results.h"
#include "app/ui/home/drawer_host.h"
#include "app/ui/home/menu_drawer.h"
#include "app/ui/kit/menu.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/root/home_controller.h"
#include "app/ui/root/tazu_app.h"
#include "support/run_sync.h"

#include <QDateTime>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

namespace tazu::test {
namespace {

constexpr QSize kWide{1000, 640};
constexpr QSize kNarrow{420, 700};

class ChatListScreens : public HomeWorld, public ::testing::WithParamInterface<Mode> {
protected:
    void SetUp() override {
        HomeWorld::SetUp();
        TazuClient &alice = ready(slot(), QStringLiteral("alice"));
        alice.setThemeMode(GetParam() == Mode::light ? ThemeMode::light : ThemeMode::dark);
        struct Peer {
            const char *name;
            const char *text;
        };
        const QList<Peer> peers = {{"boris", "Завтра в десять у входа"},
                                   {"vera_k", "Фото уже в облаке"},
                                   {"gleb_m", "Спасибо!"},
                                   {"dina_o", "Созвонимся вечером?"}};
        for (const Peer &p : peers) {
            TazuClient &peer = ready(slot(), QString::fromLatin1(p.name));
            const qint64 chatId = direct(peer, alice);
            post(peer, chatId, QString::fromUtf8(p.text));
            chats.append(chatId);
            others.append(&peer);
        }
        saved = runSync(alice.chats().openSaved());
        runSync(alice.folders().togglePin(chats[2]));
        runSync(alice.chats().mute(chats[1], std::nullopt));
        runSync(alice.folders().saveFolder(ChatFolder(ChatFoldersModel::newFolderId(), QStringLiteral("Личные"), {}, true)));
        alice.chats().setDraft(chats[3], QStringLiteral("Напомню про билеты"), true);
        // Every last message at 09:41 today, so the stamps stay the same from run to run.
        const qint64 stamp = QDateTime(QDate::currentDate(), QTime(9, 41)).toMSecsSinceEpoch();
        for (const qint64 chatId : chats) {
            ChatDto chat = *alice.chats().byId(chatId);
            chat.lastMessage->createdAt = stamp;
            alice.chats().onChat(chat);
        }
        client = &alice;
        root = std::make_unique<Root>(alice);
        root->app.resize(kWide);
        // The pointer away from the buttons, so no tooltip stands in the shots.
        QTest::mouseMove(&root->app, QPoint(kNarrow.width() - 10, kNarrow.height() - 120));
        ASSERT_TRUE(spinUntil([&] { return alice.chats().byId(chats[0])->unread == 1 && pane().list().rowCount() == 5; }));
        spinFor(300);
    }

    // Boris types again, so the typing line shows in the next shot however long the last took.
    void typing() {
        spinFor(450);
        others[0]->chats().sendTyping(chats[0]);
        ASSERT_TRUE(spinUntil([&] { return client->chats().typingIn(chats[0]).has_value(); }));
        spinFor(100);
    }
    void TearDown() override {
        root.reset();
        HomeWorld::TearDown();
    }

    ChatListPane &pane() { return shellOf(*root).list(); }

    // With `readable`, also checks the texts; the theme's primary colour,
    // which the typing line, the chosen tab and the open row's badge take, is exempt.
    // `mutedFixed`: the section bands of the search fix the muted colour too.
    void shoot(const char *name, bool readable = true, bool mutedFixed = false) {
        const QImage now = root->app.grab().toImage();
        checkScreen(now, screenPath(name, GetParam()));
        const AppTheme &theme = ThemeManager::of(&root->app);
        // The open chat's bubbles show their times in the theme's fixed bubble colours.
        QList<QRgb> fixed{theme.scheme.primary, theme.colors.timeIn, theme.colors.timeOut};
        if (mutedFixed) {
            fixed.append(theme.colors.muted);
        }
        if (readable) {
            expectReadable(root->app, now, fixed);
        }
    }

    TazuClient *client = nullptr;
    QList<qint64> chats;
    QList<TazuClient *> others;
    qint64 saved = 0;
    std::unique_ptr<Root> root;
};

TEST_P(ChatListScreens, Lists) {
    shellOf(*root).controller().open(ChatPage{chats[2]}, true);
    // The open chat's messages at the list's 09:41 too, laid out again on reopening.
    ASSERT_TRUE(spinUntil([&] { return client->chats().thread(chats[2]).loaded; }));
    const qint64 stamp = QDateTime(QDate::currentDate(), QTime(9, 41)).toMSecsSinceEpoch();
    for (const ChatThread::Message &m : client->chats().thread(chats[2]).messages) {
        m->createdAt = stamp;
    }
    shellOf(*root).controller().home();
    QApplication::processEvents();
    shellOf(*root).controller().open(ChatPage{chats[2]}, true);
    typing();
    shoot("chat-list-wide");
    shellOf(*root).controller().home();
    root->app.resize(kNarrow);
    typing();
    shoot("chat-list-narrow");
}

TEST_P(ChatListScreens, SearchMenuSwipeAndDrawer) {
    root->app.resize(kNarrow);
    spinFor(300);
    pane().searchField().setText(QStringLiteral("@bo"));
    ASSERT_TRUE(spinUntil([&] { return pane().results().titles().size() == 2; }));
    spinFor(300);
    shoot("chat-list-search", true, true);
    pane().searchField().clear();
    spinFor(100);

    ChatRow *row = pane().list().rowOf(chats[0]);
    QTest::mouseClick(row, Qt::RightButton, {}, QPoint(200, 30));
    ASSERT_TRUE(spinUntil([&] { return root->app.findChild<Menu *>(QStringLiteral("chatMenu")) != nullptr; }));
    typing();
    shoot("chat-list-menu");
    root->app.findChild<Menu *>(QStringLiteral("chatMenu"))->dismiss();
    spinFor(400);

    // Half a row's width to the left, held.
    row = pane().list().rowOf(chats[0]);
    QTest::mousePress(row, Qt::LeftButton, {}, QPoint(300, 30));
    for (int x = 290; x >= 300 - row->width() / 2; x -= 10) {
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 30), row->mapToGlobal(QPointF(x, 30)), Qt::NoButton,
                         Qt::LeftButton, {});
        QCoreApplication::sendEvent(row, &move);
    }
    spinFor(100);
    // The row stands moved out of its place on purpose.
    shoot("chat-list-swipe", false);
    QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(300 - row->width() / 2, 30));
    spinFor(400);

    shellOf(*root).drawer().open();
    spinFor(500);
    shoot("drawer", false);
    // The drawer's own texts; its footer takes the fixed muted colour.
    auto *drawer = shellOf(*root).findChild<MenuDrawer *>();
    const AppTheme &theme = ThemeManager::of(drawer);
    expectReadable(*drawer, drawer->grab().toImage(), {theme.scheme.primary, theme.colors.muted});
}

TEST_P(ChatListScreens, TheLockButtonLeavesTheSearchHintWhole) {
    runSync(root->lock.setCode(QStringLiteral("2468")));
    root->app.resize(TazuApp::kInitialSize.width(), kWide.height());
    spinFor(300);
    auto *lock = root->app.findChild<QWidget *>(QStringLiteral("lockButton"));
    ASSERT_TRUE(lock && lock->isVisible());
    const QString hint = pane().searchField().placeholderText();
    QStringList hints;
    for (const DrawnText &t : recordTexts(pane())) {
        if (t.text.startsWith(hint.left(5))) {
            hints.append(t.text);
        }
    }
    EXPECT_EQ(hints, QStringList{hint}) << "the search hint is drawn whole, not elided";
    shoot("chat-list-lock");
}

INSTANTIATE_TEST_SUITE_P(Themes, ChatListScreens, ::testing::Values(Mode::light, Mode::dark),
                         [](const auto &info) { return info.param == Mode::light ? "light" : "dark"; });

} // namespace
} // namespace tazu::test
