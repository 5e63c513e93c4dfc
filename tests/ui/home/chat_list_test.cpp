// The chat list pane in a real window over signed-in clients against the
// stand-in server: rows that follow the chats, swipes, the chat menu, the
// people search, saved messages and the banners.

#include "home_world.h"
#include "ui/support/screen_checks.h"

#include "app/app_lifecycle.h"
#include "app/calls/call_manager.h"
#include "app/calls/call_wiring.h"
#include "app/media/mpv_loader.h"
#include "app/notify/notifier.h"
#include "app/rtc/rtc_engine.h"
#include "app/sound/tone_player.h"
#include "app/state/chat_folder.h"
#include "app/state/chat_folders_model.h"
#include "app/state/users_model.h"
#include "app/ui/home/chat_actions.h"
#include "app/ui/home/chat_list.h"
#include "app/ui/home/chat_list_banners.h"
#include "app/ui/home/chat_list_pane.h"
#include "app/ui/home/chat_search_results.h"
#include "app/ui/home/folder_tabs.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/checkbox.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/kit/menu.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/root/home_controller.h"
#include "app/ui/shell/desktop_shell.h"
#include "fixtures/client_needs.h"
#include "fixtures/asking_notify_platform.h"
#include "fixtures/silent_tones.h"
#include "support/run_sync.h"
#include "util/detached.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

namespace tazu::test {
namespace {

// Tests act through synthesized mouse and key events on the real widgets and judge the outcome in
// three places: the client's models, the texts a widget draws, and the server's request log. Most
// server effects arrive later through the event loop, so they are awaited with `spinUntil`; a
// plain `EXPECT` straight after an action claims that the effect is already there.
class ChatListTest : public HomeWorld {
protected:
    static ChatListPane &paneOf(Root &root) { return shellOf(root).list(); }

    // Drags a row sideways by a share of its width and lets go.
    static void drag(ChatRow &row, double share) {
        // The drag starts in the middle, so a share of up to half the width stays on the row. On a
        // row 300 wide, 0.29 gives 87 pixels, from x 150 to x 237; a negative share goes left.
        const QPoint from(row.width() / 2, row.height() / 2);
        const QPoint to = from + QPoint(int(std::lround(share * row.width())), 0);
        QTest::mousePress(&row, Qt::LeftButton, {}, from);
        // Four moves instead of one jump, so the row sees a path as from a hand. A share of 87
        // pixels is visited at 22, 44, 65 and 87. The left button is passed as held but not as the
        // cause of the event, which is how Qt reports a drag.
        for (int step = 1; step <= 4; ++step) {
            const QPointF at = from + (to - from) * (step / 4.0);
            QMouseEvent move(QEvent::MouseMove, at, row.mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
            QCoreApplication::sendEvent(&row, &move);
        }
        QTest::mouseRelease(&row, Qt::LeftButton, {}, to);
    }

    // The texts a widget draws now.
    static QStringList textsOf(QWidget &widget) {
        // The texts are recorded at the moment of the call, so a caller waiting for a change must
        // call this again on every turn of its wait.
        QStringList texts;
        for (const DrawnText &t : recordTexts(widget)) {
            texts.append(t.text);
        }
        return texts;
    }

    // Gives an empty string when no bar is up, so "not empty" serves as the wait for one. All the
    // texts the bar draws are joined with spaces, therefore callers look for the message with
    // `contains` and not by equality.
    static QString snackOf(ChatListPane &pane) {
        QWidget *bar = pane.actions().snacks().current();
        return bar ? textsOf(*bar).join(QLatin1Char(' ')) : QString();
    }

    // The sequence number the server's next request gets.
    qint64 nextSeq() { return log().back().value("seq", qint64(0)) + 1; }

    // Clicks what stands at `at` of `widget`, as the pointer would.
    static void clickAt(QWidget &widget, QPoint at) {
        // `childAt` gives null where no child stands, and then the widget itself takes the click.
        // `mouseClick` expects coordinates of its target, so the point has to be mapped from the
        // outer widget first.
        QWidget *target = widget.childAt(at);
        target = target ? target : &widget;
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&widget, at));
    }

    // Finds the menu by object name and gives null while there is none. A menu that is still
    // closing is found too, so wait for null before opening the next one.
    static Menu *openMenu(Root &root) { return root.app.findChild<Menu *>(QStringLiteral("chatMenu")); }
};

// The two right swipes bracket the threshold: 27% of the width must do nothing and 29% must mark
// the chat as read.
TEST_F(ChatListTest, RowsFollowTheChatsAndSwipesActPastTheThreshold) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    TazuClient &bob = ready(slot(), QStringLiteral("bobby"));
    TazuClient &carol = ready(slot(), QStringLiteral("carol"));
    const qint64 withBob = direct(bob, alice);
    const qint64 withCarol = direct(carol, alice);
    Root root(alice);
    resize(root, 1000);
    ChatListPane &pane = paneOf(root);
    // Carol writes first and Bob second, so Bob's message has to move his row up from below hers.
    // That shows the order follows new messages and not the order in which the chats were made.
    post(carol, withCarol, QStringLiteral("от Кэрол"));
    ASSERT_TRUE(spinUntil([&] { return pane.list().chats().size() == 2 && pane.list().chats()[0].id == withCarol; }));
    post(bob, withBob, QStringLiteral("привет"));
    ASSERT_TRUE(spinUntil([&] {
        // The row can be missing while the list is still catching up, so it is checked for null
        // before its state and subtitle are read.
        ChatRow *row = pane.list().rowOf(withBob);
        return pane.list().chats()[0].id == withBob && row && row->state().chat.unread == 1 &&
               row->subtitle() == QStringLiteral("привет");
    }));
    ChatRow *row = pane.list().rowOf(withBob);
    EXPECT_EQ(row->title(), QStringLiteral("bobby"));

    struct Case {
        double share;
        bool reads;
    };
    // The short swipe has to come first: it expects the unread count to stay 1, and the swipe that
    // reads the chat brings it down to 0.
    for (const Case c : {Case{0.27, false}, Case{0.29, true}}) {
        // Taken before the action, so the counts below leave out requests made earlier, such as
        // those of the sign-in and the first load.
        const qint64 since = nextSeq();
        drag(*pane.list().rowOf(withBob), c.share);
        const auto reads = [&] {
            return count(log(since), QStringLiteral("POST"), QStringLiteral("/api/chats/%1/read").arg(withBob));
        };
        if (c.reads) {
            // The local count and the logged request may settle in either order, so both are
            // awaited together.
            ASSERT_TRUE(spinUntil([&] { return alice.chats().byId(withBob)->unread == 0 && reads() == 1; })) << c.share;
        } else {
            // There is no event to wait for when nothing should happen. The fixed pause gives a
            // mistaken request time to reach the log before it is counted.
            spinFor(300);
            EXPECT_EQ(alice.chats().byId(withBob)->unread, 1) << c.share;
            EXPECT_EQ(reads(), 0) << c.share;
        }
        // The row must have slid back before the next drag, or that drag would begin from a row
        // that is still displaced.
        ASSERT_TRUE(spinUntil([&] { return pane.list().rowOf(withBob)->offset() == 0; })) << c.share;
    }
    // Nothing unread: with the defaults a right swipe cannot move the row.
    ChatRow *read = pane.list().rowOf(withBob);
    EXPECT_EQ(read->state().right, SwipeAction::none);
    QTest::mousePress(read, Qt::LeftButton, {}, QPoint(10, 10));
    QMouseEvent move(QEvent::MouseMove, QPointF(200, 10), read->mapToGlobal(QPointF(200, 10)), Qt::NoButton,
                     Qt::LeftButton, {});
    QCoreApplication::sendEvent(read, &move);
    // Checked while the button is still held. After the release a row returns to zero anyway, and
    // the check would prove nothing.
    EXPECT_EQ(read->offset(), 0);
    QTest::mouseRelease(read, Qt::LeftButton, {}, QPoint(200, 10));

    // A left swipe pins: one save of the chats blob, and the row goes first.
    const qint64 since = nextSeq();
    // Bob's message is the newer one, so Carol's row stands second here and can come first only
    // through the pin.
    drag(*pane.list().rowOf(withCarol), -0.4);
    ASSERT_TRUE(spinUntil([&] { return pane.list().chats()[0].id == withCarol; }));
    EXPECT_TRUE(alice.folders().isPinned(withCarol));
    // Counted without a further wait: the save must already be in the log by the time the row has
    // moved.
    EXPECT_EQ(count(log(since), QStringLiteral("PUT"), QStringLiteral("/api/me/blobs/chats")), 1);
    EXPECT_TRUE(pane.list().rowOf(withCarol)->state().pinned);
}

TEST_F(ChatListTest, TypingDraftsAndMutedChatsShowOnTheirRows) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    TazuClient &bob = ready(slot(), QStringLiteral("bobby"));
    TazuClient &carol = ready(slot(), QStringLiteral("carol"));
    const qint64 withBob = direct(bob, alice);
    const qint64 withCarol = direct(carol, alice);
    post(bob, withBob, QStringLiteral("привет"));
    post(carol, withCarol, QStringLiteral("здравствуй"));
    Root root(alice);
    resize(root, 1000);
    ChatListPane &pane = paneOf(root);
    ASSERT_TRUE(spinUntil([&] {
        return pane.list().rowOf(withBob) && pane.list().rowOf(withCarol) &&
               pane.list().rowOf(withBob)->subtitle() == QStringLiteral("привет");
    }));

    // Typing replaces the preview until it expires.
    bob.chats().sendTyping(withBob);
    ASSERT_TRUE(spinUntil([&] { return pane.list().rowOf(withBob)->subtitle() == QStringLiteral("печатает…"); }));
    // The test sends a single typing signal and nothing that ends it. The preview has to come back
    // by expiry alone, within the default wait of `spinUntil`.
    ASSERT_TRUE(spinUntil([&] { return pane.list().rowOf(withBob)->subtitle() == QStringLiteral("привет"); }));

    // A draft shows on every row but the open one.
    alice.chats().setDraft(withBob, QStringLiteral("  до\n  завтра "), true);
    // The draft is shown on one line: the outer blanks go, and the line break with the spaces
    // after it becomes one space, so "  до\n  завтра " reads "до завтра" after the prefix.
    ASSERT_TRUE(
        spinUntil([&] { return pane.list().rowOf(withBob)->subtitle() == QStringLiteral("Черновик: до завтра"); }));
    shellOf(root).controller().open(ChatPage{withBob}, true);
    ASSERT_TRUE(spinUntil([&] { return pane.list().rowOf(withBob)->state().open; }));
    // The draft itself has not been cleared; being the open chat is what brings the last message
    // back into the row.
    EXPECT_EQ(pane.list().rowOf(withBob)->subtitle(), QStringLiteral("привет"));

    // A muted chat leaves the count of the tabs. The open page read Bob's
    // chat, so he writes once more from the list.
    ASSERT_TRUE(spinUntil([&] { return alice.chats().byId(withBob)->unread == 0; }));
    shellOf(root).controller().home();
    // Bob may write only after the chat has stopped being the visible one. Otherwise the page
    // would read his message at once and the unread count awaited below would not stay at 1.
    ASSERT_TRUE(spinUntil([&] { return alice.chats().visibleChatId() == std::nullopt; }));
    spinFor(300);
    post(bob, withBob, QStringLiteral("ещё"));
    ASSERT_TRUE(spinUntil([&] { return alice.chats().byId(withBob)->unread == 1; }));
    // The folder names no chats, yet it counts Bob's below, so its members come from the last
    // argument. A folder saved without that argument and without chats is an empty one, as the
    // test of the deleted folder shows.
    runSync(alice.folders().saveFolder(ChatFolder(ChatFoldersModel::newFolderId(), QStringLiteral("Личные"), {}, true)));
    // The tabs appear once a folder exists. Waiting for them also makes sure that `first()` and
    // `at(1)` below have tabs to read.
    ASSERT_TRUE(spinUntil([&] { return pane.folderTabs().isVisible(); }));
    const auto allCount = [&] { return pane.folderTabs().tabs().first().count; };
    // One unread message from Bob and one from Carol make 2. Muting Carol's chat takes hers out
    // and leaves 1, in the folder as well as in the first tab.
    EXPECT_EQ(allCount(), 2);
    runSync(alice.chats().mute(withCarol, std::nullopt));
    ASSERT_TRUE(spinUntil([&] { return allCount() == 1; }));
    EXPECT_EQ(pane.folderTabs().tabs().at(1).count, 1);
}

TEST_F(ChatListTest, AnEleventhPinIsRefusedWithItsMessage) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    TazuClient &bob = ready(slot(), QStringLiteral("bobby"));
    const qint64 withBob = direct(bob, alice);
    // Uses up the limit with ids that belong to no chat in this test. With Bob's chat at 5 and a
    // limit of 10, the ids run from 1006 to 1015. Pins are held as bare ids, so they count
    // although no row stands for them, and Bob's row stays free to be swiped.
    for (qint64 other = 1; other <= ChatFoldersModel::maxPinned; ++other) {
        runSync(alice.folders().togglePin(withBob + 1000 + other));
    }
    Root root(alice);
    resize(root, 1000);
    ChatListPane &pane = paneOf(root);
    ASSERT_TRUE(spinUntil([&] { return pane.list().rowOf(withBob) != nullptr; }));
    const qint64 since = nextSeq();
    drag(*pane.list().rowOf(withBob), -0.5);
    ASSERT_TRUE(spinUntil([&] { return !snackOf(pane).isEmpty(); }));
    EXPECT_TRUE(snackOf(pane).contains(QStringLiteral("Закрепить можно до 10 чатов — сначала открепите какой-нибудь")));
    EXPECT_FALSE(alice.folders().isPinned(withBob));
    // The refusal is decided in the client: the save is never sent, so the server's copy of the
    // pins stays as it was.
    EXPECT_EQ(count(log(since), QStringLiteral("PUT"), QStringLiteral("/api/me/blobs/chats")), 0);
}

TEST_F(ChatListTest, TheMenuOffersItsRowsAndMutesWithoutEnd) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    TazuClient &bob = ready(slot(), QStringLiteral("bobby"));
    const qint64 withBob = direct(bob, alice);
    post(bob, withBob, QStringLiteral("привет"));
    const qint64 saved = runSync(alice.chats().openSaved());
    Root root(alice);
    resize(root, 1000);
    ChatListPane &pane = paneOf(root);
    ASSERT_TRUE(spinUntil([&] {
        return pane.list().rowOf(withBob) && pane.list().rowOf(saved) && alice.chats().byId(withBob)->unread == 1;
    }));

    QTest::mouseClick(pane.list().rowOf(withBob), Qt::RightButton, {}, QPoint(30, 20));
    // The menu can be found as soon as it exists, which is before it is shown. Both are awaited
    // because its panel is read and clicked next.
    ASSERT_TRUE(spinUntil([&] { return openMenu(root) && openMenu(root)->isShown(); }));
    EXPECT_EQ(textsOf(*openMenu(root)->panel()),
              (QStringList{QStringLiteral("Закрепить"), QStringLiteral("В папку…"), QStringLiteral("Прочитано"),
                           QStringLiteral("Без звука")}));
    const qint64 since = nextSeq();
    Menu *menu = openMenu(root);
    // Rows count from zero, so 3 is the mute row, last in the list checked above. A new row placed
    // before it shifts this index.
    clickAt(*menu, menu->itemRect(3).center());
    // Without end: the server keeps it as the far future.
    ASSERT_TRUE(spinUntil([&] { return pane.list().rowOf(withBob)->state().chat.mutedUntil == 253402300799000; }));
    EXPECT_EQ(count(log(since), QStringLiteral("POST"), QStringLiteral("/api/chats/%1/mute").arg(withBob)), 1);
    // The first menu has to be gone before the second opens, since `openMenu` searches by name and
    // could return the old one.
    ASSERT_TRUE(spinUntil([&] { return !openMenu(root); }));

    // Saved messages offer only pin and folder.
    QTest::mouseClick(pane.list().rowOf(saved), Qt::RightButton, {}, QPoint(30, 20));
    ASSERT_TRUE(spinUntil([&] { return openMenu(root) && openMenu(root)->isShown(); }));
    EXPECT_EQ(textsOf(*openMenu(root)->panel()), (QStringList{QStringLiteral("Закрепить"), QStringLiteral("В папку…")}));
    openMenu(root)->dismiss();
}

TEST_F(ChatListTest, AHeldPressOpensTheMenuAtTheRowsCentreAndIsNoTap) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    TazuClient &bob = ready(slot(), QStringLiteral("bobby"));
    const qint64 withBob = direct(bob, alice);
    Root root(alice);
    resize(root, 1000);
    ChatListPane &pane = paneOf(root);
    ASSERT_TRUE(spinUntil([&] { return pane.list().rowOf(withBob) != nullptr; }));
    ChatRow *row = pane.list().rowOf(withBob);
    // Pressed near the corner, away from the middle, so that a menu placed at the pointer could
    // not pass for one placed at the row's centre.
    QTest::mousePress(row, Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(spinUntil([&] { return openMenu(root) != nullptr; }, 3000));
    // The release comes only once the menu is there. Taken as a tap, it would open the chat, and
    // the pause after it gives such a page time to appear.
    QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(20, 20));
    spinFor(250);
    const QPoint centre = row->mapTo(&root.app, row->rect().center());
    // The distance is the sum of both offsets, so being off by one pixel each way gives 2 and
    // still passes. The panel's geometry is relative to its parent, so the comparison needs that
    // parent to share its origin with the app widget.
    EXPECT_LE((openMenu(root)->panel()->geometry().topLeft() - centre).manhattanLength(), 2);
    EXPECT_TRUE(shellOf(root).controller().pages().isEmpty()) << "a held press opens no chat";
    openMenu(root)->dismiss();
}

TEST_F(ChatListTest, TheFolderDialogTogglesMembershipAndLeadsToANewFolder) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    TazuClient &bob = ready(slot(), QStringLiteral("bobby"));
    const qint64 withBob = direct(bob, alice);
    const QString id = ChatFoldersModel::newFolderId();
    runSync(alice.folders().saveFolder(ChatFolder(id, QStringLiteral("Работа"), {})));
    Root root(alice);
    resize(root, 1000);
    ChatListPane &pane = paneOf(root);
    ASSERT_TRUE(spinUntil([&] { return pane.list().rowOf(withBob) != nullptr; }));
    const auto dialog = [&] { return root.app.findChild<Dialog *>(QStringLiteral("folderDialog")); };
    // Started without waiting for its end, because the test has to go on and click inside the
    // dialog that the task opens.
    startDetached(pane.actions().toFolder(withBob), QStringLiteral("test"));
    ASSERT_TRUE(spinUntil([&] { return dialog() != nullptr; }));
    auto *check = dialog()->findChild<Checkbox *>();
    ASSERT_TRUE(check);
    EXPECT_FALSE(check->isChecked());
    // The first click adds the chat to the folder and the second takes it out. Every click must
    // save the blob at once and exactly once, with no confirming button.
    for (const bool member : {true, false}) {
        const qint64 since = nextSeq();
        QTest::mouseClick(check, Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return alice.folders().folder(id)->chats().contains(withBob) == member; }));
        EXPECT_EQ(check->isChecked(), member);
        EXPECT_EQ(count(log(since), QStringLiteral("PUT"), QStringLiteral("/api/me/blobs/chats")), 1);
    }
    // Found by type alone: the first `ListRow` in the dialog is the one that leads to a new
    // folder. Another row of that type placed before it would be clicked instead.
    auto *create = dialog()->findChild<ListRow *>();
    ASSERT_TRUE(create);
    QTest::mouseClick(create, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !shellOf(root).controller().pages().isEmpty(); }));
    // The page gets no folder id, which makes it a new folder, but it does get the chat the dialog
    // was opened for.
    EXPECT_EQ(shellOf(root).controller().pages(), QList<HomePage>{(FolderEditPage{std::nullopt, withBob})});
}

// Signed out elsewhere while the folder dialog is open: the list and its
// actions go with the home page, and the dialog's marks no longer reach them.
TEST_F(ChatListTest, TheFolderDialogOutlivingTheSignedOutListTouchesNothingOfIt) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    TazuClient &bob = ready(slot(), QStringLiteral("bobby"));
    const qint64 withBob = direct(bob, alice);
    const QString id = ChatFoldersModel::newFolderId();
    runSync(alice.folders().saveFolder(ChatFolder(id, QStringLiteral("Работа"), {})));
    Root root(alice);
    resize(root, 1000);
    // A guarded pointer becomes null when the pane is destroyed, which is the very thing awaited
    // below. A plain reference would dangle by then.
    QPointer<ChatListPane> pane(&paneOf(root));
    ASSERT_TRUE(spinUntil([&] { return pane->list().rowOf(withBob) != nullptr; }));
    const auto dialog = [&] { return root.app.findChild<Dialog *>(QStringLiteral("folderDialog")); };
    startDetached(pane->actions().toFolder(withBob), QStringLiteral("test"));
    ASSERT_TRUE(spinUntil([&] { return dialog() != nullptr; }));
    control(QStringLiteral("/control/sessions/revoke"), Json{{"userId", alice.me()->user.id}});
    ASSERT_TRUE(spinUntil([&] { return alice.status() == AuthStatus::loggedOut && !pane; }));
    const qint64 since = nextSeq();
    // The dialog may have closed with the sign-out or may still stand; both are accepted. If it
    // stands, its checkbox is clicked, and in either case no save may follow.
    if (dialog() != nullptr) {
        auto *check = dialog()->findChild<Checkbox *>();
        ASSERT_TRUE(check);
        QTest::mouseClick(check, Qt::LeftButton);
        spinFor(300);
    }
    EXPECT_EQ(count(log(since), QStringLiteral("PUT"), QStringLiteral("/api/me/blobs/chats")), 0);
}

TEST_F(ChatListTest, PeopleSearchWaitsForTwoLettersAndNeverListsMe) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    ready(slot(), QStringLiteral("bobby"));
    Root root(alice);
    resize(root, 1000);
    ChatListPane &pane = paneOf(root);
    const qint64 since = nextSeq();
    // The "@" does not count as a letter: "@b" has two characters but one letter, so it gets the
    // hint and no request.
    QTest::keyClicks(&pane.searchField(), QStringLiteral("@b"));
    spinFor(500);
    EXPECT_EQ(pane.body(), &pane.results());
    EXPECT_EQ(pane.results().note(), QStringLiteral("Введите хотя бы две буквы @имени"));
    EXPECT_EQ(count(log(since), QStringLiteral("GET"), QStringLiteral("/api/users/search")), 0);

    // The field now holds "@bo", two letters, and this makes the first and only request.
    QTest::keyClicks(&pane.searchField(), QStringLiteral("o"));
    ASSERT_TRUE(spinUntil([&] { return pane.results().titles().contains(QStringLiteral("bobby")); }));
    EXPECT_EQ(count(log(since), QStringLiteral("GET"), QStringLiteral("/api/users/search")), 1);
    EXPECT_FALSE(pane.results().titles().contains(QStringLiteral("alice")));

    // An account that lists me too: I am left out.
    pane.searchField().setText(QStringLiteral("@alic"));
    ASSERT_TRUE(spinUntil([&] { return pane.results().note() == QStringLiteral("Никого не нашлось"); }));

    // An empty field gives the body back to what stood there before. This account has no chats, so
    // the test does not insist on the list itself.
    pane.searchField().clear();
    EXPECT_NE(pane.body(), &pane.results());
}

TEST_F(ChatListTest, AStaleAnswerIsDroppedAndAFailureShowsItsMessage) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    ready(slot(), QStringLiteral("bobby"));
    ready(slot(), QStringLiteral("boris"));
    Root root(alice);
    resize(root, 1000);
    ChatListPane &pane = paneOf(root);
    // The count of 1 holds back the first search alone; the one after it is answered at once and
    // so overtakes it.
    control(QStringLiteral("/control/delay"),
            Json{{"method", "GET"}, {"path", "/api/users/search"}, {"ms", 1500}, {"count", 1}});
    pane.searchField().setText(QStringLiteral("bo"));
    // Lets the request for "bo" leave before the text changes. Otherwise the delay would fall on
    // the search for "bobby", and no late answer would exist to be dropped.
    spinFor(500);
    pane.searchField().setText(QStringLiteral("bobby"));
    ASSERT_TRUE(spinUntil([&] { return pane.results().titles().contains(QStringLiteral("bobby")); }));
    // The search for "bo" went out within the first 500 ms and is held for 1500, so its answer is
    // due by about 2000. This pause ends no earlier than that, so the late answer has had its
    // chance to replace the list.
    spinFor(1500);
    EXPECT_FALSE(pane.results().titles().contains(QStringLiteral("boris"))) << "the answer for bo came too late";

    control(QStringLiteral("/control/fail"), Json{{"method", "GET"},
                                                 {"path", "/api/users/search"},
                                                 {"count", 1},
                                                 {"status", 500},
                                                 {"code", "server_error"},
                                                 {"message", "Поиск недоступен"}});
    pane.searchField().setText(QStringLiteral("bor"));
    ASSERT_TRUE(spinUntil([&] { return pane.results().note() == QStringLiteral("Поиск недоступен"); }));
}

TEST_F(ChatListTest, SavedMessagesOpenFromAnEmptyAccountOrShowTheRefusal) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    resize(root, 1000);
    ChatListPane &pane = paneOf(root);
    ASSERT_TRUE(spinUntil([&] { return alice.chats().loaded(); }));
    auto *open = pane.findChild<Button *>(QStringLiteral("openSaved"));
    ASSERT_TRUE(open);
    ASSERT_TRUE(spinUntil([&] { return open->isVisible(); }));

    // Fails one request only, so the first click meets the refusal and the second, on the same
    // button, goes through.
    control(QStringLiteral("/control/fail"), Json{{"method", "POST"},
                                                 {"path", "/api/chats/direct"},
                                                 {"count", 1},
                                                 {"status", 503},
                                                 {"code", "busy"},
                                                 {"message", "Сервер занят"}});
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return snackOf(pane).contains(QStringLiteral("Сервер занят")); }));
    EXPECT_TRUE(shellOf(root).controller().pages().isEmpty());

    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return shellOf(root).controller().pages().size() == 1; }));
    const qint64 chatId = *shellOf(root).controller().openChatId();
    EXPECT_TRUE(alice.chats().isSaved(alice.chats().byId(chatId)));
}

TEST_F(ChatListTest, ADroppedSocketShowsTheConnectionLineAndTheNextHelloTheClock) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    resize(root, 1000);
    ChatListPane &pane = paneOf(root);
    EXPECT_FALSE(pane.connectionShown());
    EXPECT_TRUE(pane.clockBanner().isHidden());
    // The offset has to be set before the sockets are closed, because it reaches the client with
    // the hello of the next connection.
    control(QStringLiteral("/control/clock"), Json{{"helloNowOffsetMs", 120000}});
    control(QStringLiteral("/control/sockets/close"), Json{{"userId", idOf(alice)}});
    // The line must be seen to appear before its going is awaited; otherwise the second wait could
    // pass at once, before the client had noticed the drop.
    ASSERT_TRUE(spinUntil([&] { return pane.connectionShown(); }));
    ASSERT_TRUE(spinUntil([&] { return !pane.connectionShown(); }));
    ASSERT_TRUE(spinUntil([&] { return !pane.clockBanner().isHidden(); }));
    // The server's clock is 120000 ms ahead, so this device is 2 minutes behind. Rounding to the
    // nearest minute keeps the figure at 2 even if the delivery shifts it by some milliseconds.
    EXPECT_TRUE(pane.clockBanner().text().contains(QStringLiteral("отстают на 2 минуты")));
}

TEST_F(ChatListTest, TheNotificationBannerAsksAndItsCrossHidesIt) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    // Each pass builds its own notifier and banner, because the button pressed in one pass hides
    // the banner for good there.
    for (const bool enable : {true, false}) {
        // The platform reports its requests through this counter, so it is declared first and
        // outlives the notifier. The objects below follow the same order: what a later one refers
        // to is destroyed after it.
        int requests = 0;
        RtcEngine rtc;
        MpvLoader mpv;
        CallManager calls(callClientOf(alice), rtc, createTonePlayer(mpv));
        AppLifecycle lifecycle;
        ClientNeeds needs(alice);
        Notifier notifier(needs.notifier(), calls, std::make_unique<AskingNotifyPlatform>(requests),
                          DesktopShell::windowControl(), lifecycle, &SilentTones::make);
        NotifyBanner banner(notifier);
        EXPECT_FALSE(banner.isHidden()) << enable;
        const char *button = enable ? "notifyEnable" : "notifyClose";
        QTest::mouseClick(banner.findChild<QWidget *>(QString::fromLatin1(button)), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return banner.isHidden(); })) << enable;
        // Both buttons hide the banner, so the counter tells them apart: enabling asks the
        // platform once, closing asks it nothing.
        EXPECT_EQ(requests, enable ? 1 : 0);
    }
}

TEST_F(ChatListTest, FoundPeopleOpenTheirChatOrProfileAndTheSearchSurvivesOnlyInTwoPanes) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    TazuClient &bob = ready(slot(), QStringLiteral("bobby"));
    ready(slot(), QStringLiteral("boris"));
    const qint64 withBob = direct(bob, alice);
    Root root(alice);
    resize(root, 1000);
    HomeController &pages = shellOf(root).controller();
    // Searches, waits for the answer and clicks the person found. A failed `ASSERT` in here leaves
    // the lambda and not the test. The pane is fetched on each call and not kept between them.
    const auto choose = [&](const QString &query, const QString &title) {
        ChatListPane &pane = paneOf(root);
        pane.searchField().setText(query);
        ASSERT_TRUE(spinUntil([&] { return pane.results().note().isEmpty() && !pane.results().titles().isEmpty(); }));
        // Bobby is listed twice, once as a chat alice already has and once as a person found by
        // the server. Boris has no chat with her and is listed once.
        ASSERT_TRUE(spinUntil([&] { return pane.results().titles().count(title) == (title == QStringLiteral("bobby") ? 2 : 1); }));
        // The last row with that title is the one the server found.
        QList<QWidget *> rows;
        for (QWidget *row : pane.results().findChildren<QWidget *>(QStringLiteral("searchRow"))) {
            if (row->accessibleName() == title) {
                rows.append(row);
            }
        }
        ASSERT_FALSE(rows.isEmpty());
        QTest::mouseClick(rows.last(), Qt::LeftButton);
    };
    choose(QStringLiteral("bobb"), QStringLiteral("bobby"));
    // The server's row leads to the existing chat with bobby, not to his profile. Choosing it also
    // empties the search field, while a chat opened by other means leaves the field alone in two
    // panes.
    EXPECT_EQ(pages.pages(), QList<HomePage>{ChatPage{withBob}});
    EXPECT_TRUE(paneOf(root).searchField().text().isEmpty());
    choose(QStringLiteral("bori"), QStringLiteral("boris"));
    // Still one page: boris's profile takes the place of the chat instead of lying on top of it.
    ASSERT_EQ(pages.pages().size(), 1);
    EXPECT_TRUE(std::holds_alternative<ProfilePage>(pages.pages().first()));

    // Two panes: the search stays while a chat opens; one pane: it starts afresh.
    pages.home();
    paneOf(root).searchField().setText(QStringLiteral("bo"));
    pages.open(ChatPage{withBob}, true);
    EXPECT_EQ(paneOf(root).searchField().text(), QStringLiteral("bo"));
    pages.home();
    // Narrow enough for a single pane, where the opened chat takes the place of the list. The
    // field still holds "bo" up to this point.
    resize(root, 600);
    pages.open(ChatPage{withBob}, true);
    pages.home();
    spinFor(50);
    EXPECT_TRUE(paneOf(root).searchField().text().isEmpty());
}

TEST_F(ChatListTest, AFolderDeletedElsewhereFallsBackToAll) {
    ClientSlot &s = slot();
    TazuClient &alice = ready(s, QStringLiteral("alice"));
    TazuClient &bob = ready(slot(), QStringLiteral("bobby"));
    const qint64 withBob = direct(bob, alice);
    const QString id = ChatFoldersModel::newFolderId();
    runSync(alice.folders().saveFolder(ChatFolder(id, QStringLiteral("Пустая"), {})));
    // A second client on the same account, so that the deletion reaches alice through the server
    // and not through her own call.
    TazuClient &other = newDevice(slot(), QStringLiteral("alice"));
    Root root(alice);
    resize(root, 1000);
    ChatListPane &pane = paneOf(root);
    // Two tabs: the one for all chats and the saved folder. The tabs are areas drawn by one
    // widget, so the click below aims at the box of the second.
    ASSERT_TRUE(spinUntil([&] { return pane.folderTabs().tabs().size() == 2; }));
    const QRect tab = pane.folderTabs().tabs().at(1).box;
    QTest::mouseClick(&pane.folderTabs(), Qt::LeftButton, {}, tab.center());
    ASSERT_EQ(pane.folderTabs().selected(), id);
    EXPECT_TRUE(pane.body()->findChild<QWidget *>(QStringLiteral("editFolder"))) << "the empty folder shows";

    // The other device must have loaded the folder before it can delete it.
    ASSERT_TRUE(spinUntil([&] { return other.folders().folders().size() == 1; }));
    runSync(other.folders().deleteFolder(id));
    ASSERT_TRUE(spinUntil([&] { return alice.folders().folders().isEmpty(); }));
    // No selected id stands for the tab of all chats. Keeping the deleted id would leave the pane
    // on a folder that no longer exists.
    EXPECT_FALSE(pane.folderTabs().selected());
    EXPECT_EQ(pane.body(), &pane.list());
    EXPECT_TRUE(pane.list().rowOf(withBob));
}

TEST_F(ChatListTest, TheLockButtonShowsOnlyWithACode) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    // `isHidden` reads the button's own flag. `isVisible` would also be false because of a hidden
    // parent and would prove less.
    EXPECT_TRUE(paneOf(root).findChild<QWidget *>(QStringLiteral("lockButton"))->isHidden());
}

TEST(ClockBanner, WarnsFromAMinuteWithoutOverflow) {
    struct Case {
        qint64 skew;
        std::optional<QString> part;
    };
    // A positive skew means this device is ahead. The warning starts at exactly 60'000 ms, and
    // minutes are rounded: 90'000 is a minute and a half and reads as 2. The two extremes guard
    // the arithmetic, since the lowest `qint64` has no positive counterpart and adding to the
    // highest to round it would overflow; their minute figures are left unchecked.
    const QList<Case> cases = {
        {59'999, std::nullopt},
        {-59'999, std::nullopt},
        {60'000, QStringLiteral("спешат на 1 минуту")},
        {-90'000, QStringLiteral("отстают на 2 минуты")},
        {std::numeric_limits<qint64>::max(), QStringLiteral("спешат на ")},
        {std::numeric_limits<qint64>::min(), QStringLiteral("отстают на ")},
    };
    for (const Case &c : cases) {
        const std::optional<QString> text = ClockBanner::textFor(c.skew);
        // Stops the test on a mismatch, so that `c.part` below is read only when it holds a value.
        ASSERT_EQ(text.has_value(), c.part.has_value()) << c.skew;
        if (text) {
            EXPECT_TRUE(text->contains(*c.part)) << text->toStdString();
            EXPECT_TRUE(text->startsWith(QStringLiteral("Часы на этом устройстве "))) << c.skew;
        }
    }
}

} // namespace
} // namespace tazu::test
