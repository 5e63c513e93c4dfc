// The message menu on Alice's page against the stand-in server, with Bob
// on the other end: copy, selection, reply and edit, delete, reactions and
// the folder of a saved file.

#include "message_menu_world.h"

#include "app/ui/chat/composer/composer.h"
#include "app/ui/chat/reactions/reaction_menu_bar.h"
#include "app/ui/kit/button.h"
#include "app/ui/widgets/bubble/message_bubble.h"
#include "app/ui/widgets/bubble/reactions_row.h"
#include "app/ui/widgets/haptics.h"
#include "fixtures/fake_file_manager/fake_file_manager.h"
#include "fixtures/private_bus/private_bus.h"
#include "support/run_sync.h"
#include "ui/chat/feed/feed_pointer.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QUrl>

namespace tazu::test {
namespace {

// Clicks through the message menu on Alice's page and checks the outcome on both clients, on the
// clipboard and in the server's request log. A typical test sends a message, takes Alice's copy of
// it, opens the menu over its bubble and clicks the row that `rowOf` finds for an entry's value.
// What a click starts ends later, so the tests spin until the result shows. Refusals and delays
// are ordered from the server before the action they should hit, and a `lastSeq` taken beforehand
// limits the log to the requests that follow it.
class MessageMenuLive : public MessageMenuWorld {
protected:
    void SetUp() override {
        MessageMenuWorld::SetUp();
        meet();
    }

    ChatView &alicePage() {
        Root &root = rootOf(*alice);
        root.app.activateWindow();
        return openChat(root, chatId);
    }

    // Chooses "Удалить" in the question that follows "Удалить у всех".
    static void confirmDelete(ChatView &page) {
        Dialog *dialog = dialogOver(page);
        ASSERT_NE(dialog, nullptr);
        // Action 1 confirms and action 0 cancels. If no dialog came up, the assertion above leaves
        // only this helper, and the test continues.
        QTest::mouseClick(dialog->action(1), Qt::LeftButton);
    }
};

TEST_F(MessageMenuLive, ARightClickOpensTheMenuAtThePointerAndCopyGivesTheTextWithoutSpoilerMarks) {
    // The bars mark a spoiler. The copied text should lose the bars but keep the hidden word.
    const ChatThread::Message fromBob = sent(*bob, *alice, QStringLiteral("пароль ||тайна|| тут"));
    ChatView &page = alicePage();
    const ChatThread::Message m = alice->chats().thread(chatId).byId(fromBob->id);
    const QPoint click = bubblePoint(page, m);
    Menu *menu = openMenu(page, m);
    ASSERT_NE(menu, nullptr);
    // The click is in the viewport's coordinates and has to be mapped to the window before it can
    // be compared with the panel's place.
    const QPoint pointer = page.feed().viewport()->mapTo(page.window(), click);
    // At the pointer: its left edge there, and its top there or, with no room below, its bottom.
    const QRect panel = menu->panel()->geometry();
    EXPECT_NEAR(panel.left(), pointer.x(), 2);
    // QRect::bottom() is the last row inside the rectangle, one less than the edge: a panel with
    // its top at 100 and a height of 50 has its bottom at 149 and its edge at 150. Hence the + 1.
    EXPECT_TRUE(std::abs(panel.top() - pointer.y()) <= 2 || std::abs(panel.bottom() + 1 - pointer.y()) <= 2)
        << panel.top() << " " << panel.bottom() << " " << pointer.y();
    clickRow(*menu, rowOf(*alice, m, QStringLiteral("copy")));
    ASSERT_TRUE(spinUntil([&] { return snackText(page) == u"Текст скопирован"; }));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"пароль тайна тут");
}

TEST_F(MessageMenuLive, APartialSelectionIsCopiedExactlyAndStaysWhileTheMenuIsOpen) {
    // Long enough for `selectText` to cover only a part of it.
    const ChatThread::Message m = sent(*bob, *alice, QStringLiteral("первое второе третье четвёртое пятое шестое седьмое восьмое девятое десятое "
                                                                "одиннадцатое двенадцатое тринадцатое четырнадцатое"));
    ChatView &page = alicePage();
    const ChatThread::Message atAlice = alice->chats().thread(chatId).byId(m->id);
    selectText(page.feed(), rowKey(*atAlice));
    ASSERT_TRUE(page.feed().selection().has_value());
    const QString selected = page.feed().selection()->text;
    ASSERT_FALSE(selected.isEmpty());
    // If the whole text were selected, copying the entire message would pass as well, and the test
    // would prove nothing.
    ASSERT_NE(selected, atAlice->content->text());
    Menu *menu = openMenu(page, atAlice);
    ASSERT_NE(menu, nullptr);
    // Lets the events queued by the opening menu run first, since one of them could have cleared
    // the selection.
    QApplication::processEvents();
    ASSERT_TRUE(page.feed().selection().has_value()) << "the selection stays drawn while the menu is open";
    EXPECT_EQ(page.feed().selection()->text, selected);
    // The two flags describe the state the menu was opened in: no known download, but a selection.
    // They have to match it, or the row number could belong to a different list.
    clickRow(*menu, rowOf(*alice, atAlice, QStringLiteral("copy"), false, true));
    ASSERT_TRUE(spinUntil([&] { return snackText(page) == u"Выделенное скопировано"; }));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), selected);
}

TEST_F(MessageMenuLive, ReplyAndEditEnterTheComposersModes) {
    // Sent by Alice, because "edit" is offered only on one's own messages.
    const ChatThread::Message m = sent(*alice, *bob, QStringLiteral("моё"));
    ChatView &page = alicePage();
    Menu *menu = openMenu(page, m);
    ASSERT_NE(menu, nullptr);
    clickRow(*menu, rowOf(*alice, m, QStringLiteral("reply")));
    ASSERT_TRUE(spinUntil([&] { return page.composer()->bannerShown(); }));
    // Both modes use the same banner, and only its title tells a reply from an edit.
    EXPECT_NE(page.composer()->bannerTitle(), u"Редактирование");
    // A row click ends the menu, so it is opened again and the pointer replaced.
    menu = openMenu(page, m);
    ASSERT_NE(menu, nullptr);
    clickRow(*menu, rowOf(*alice, m, QStringLiteral("edit")));
    ASSERT_TRUE(spinUntil([&] { return page.composer()->bannerTitle() == u"Редактирование"; }));
    EXPECT_EQ(page.composer()->field().toPlainText(), u"моё");
}

TEST_F(MessageMenuLive, DeletingAFailedMessageAsksAndSendsNoRequest) {
    // Ten refusals rather than one, so that a repeated post would be refused too and the message
    // stays failed.
    control(QStringLiteral("/control/fail"), Json{{"method", "POST"},
                                                  {"path", "/api/chats/*/messages"},
                                                  {"count", 10},
                                                  {"status", 400},
                                                  {"code", "bad_request"},
                                                  {"message", "Не принято"}});
    ChatView &page = alicePage();
    runSync(alice->chats().sendText(chatId, QStringLiteral("не уйдёт")));
    const ChatThread::Message m = alice->chats().thread(chatId).messages.last();
    ASSERT_TRUE(spinUntil([&] { return m->status == MsgStatus::failed; }));
    // Taken after the refused post, so the log read below holds only what the deletion caused.
    const qint64 since = lastSeq();
    Menu *menu = openMenu(page, m);
    ASSERT_NE(menu, nullptr);
    EXPECT_GE(rowOf(*alice, m, QStringLiteral("retry")), 0);
    clickRow(*menu, rowOf(*alice, m, QStringLiteral("delete")));
    confirmDelete(page);
    ASSERT_TRUE(spinUntil([&] { return !alice->chats().thread(chatId).messages.contains(m); }));
    // Leaves time for a stray request to reach the log before it is read.
    spinFor(100);
    for (const Json &e : log(since)) {
        // The server never accepted this message, so there is nothing there to delete, and
        // removing it is a local matter.
        EXPECT_NE(e.value("method", std::string()), "DELETE") << e.dump();
    }
}

TEST_F(MessageMenuLive, DeletingASentMessageAsksThenItVanishesOnBoth) {
    const ChatThread::Message m = sent(*alice, *bob, QStringLiteral("удалю"));
    ChatView &page = alicePage();
    Menu *menu = openMenu(page, m);
    ASSERT_NE(menu, nullptr);
    clickRow(*menu, rowOf(*alice, m, QStringLiteral("delete")));
    Dialog *dialog = dialogOver(page);
    ASSERT_NE(dialog, nullptr);
    // "Отмена" keeps it.
    QTest::mouseClick(dialog->action(0), Qt::LeftButton);
    // Cancelling has no result to wait for; a deletion started by mistake would have time to show.
    spinFor(200);
    EXPECT_FALSE(m->deleted);
    menu = openMenu(page, m);
    ASSERT_NE(menu, nullptr);
    clickRow(*menu, rowOf(*alice, m, QStringLiteral("delete")));
    confirmDelete(page);
    // Both threads are searched by the server's id, so this also waits for the news of the
    // deletion to reach Bob.
    ASSERT_TRUE(spinUntil([&] {
        return !alice->chats().thread(chatId).contains(m->id) && !bob->chats().thread(chatId).contains(m->id);
    }));
}

TEST_F(MessageMenuLive, AMessageDeletedWhileBeingSentNeverReachesThePeer) {
    // Holds the post for 1500 ms, which leaves time to open the menu and confirm while the message
    // is still on its way.
    control(QStringLiteral("/control/delay"),
            Json{{"method", "POST"}, {"path", "/api/chats/*/messages"}, {"ms", 1500}, {"count", 1}});
    ChatView &page = alicePage();
    // Detached, because runSync would sit out the delay and the message would already be sent.
    startDetached(alice->chats().sendText(chatId, QStringLiteral("передумал")), QStringLiteral("test"));
    ASSERT_TRUE(spinUntil([&] { return !alice->chats().thread(chatId).messages.isEmpty(); }));
    const ChatThread::Message m = alice->chats().thread(chatId).messages.last();
    // Guards the premise: once the post has landed, this would be an ordinary deletion.
    ASSERT_EQ(m->status, MsgStatus::sending);
    Menu *menu = openMenu(page, m);
    ASSERT_NE(menu, nullptr);
    clickRow(*menu, rowOf(*alice, m, QStringLiteral("delete")));
    confirmDelete(page);
    ASSERT_TRUE(spinUntil([&] { return !alice->chats().thread(chatId).messages.contains(m); }));
    runSync(bob->chats().openThread(chatId));
    // The held post lands, alice takes it back, and a later text reaches bob
    // after the removal did.
    ASSERT_TRUE(spinUntil([&] {
        // `m` is still held here after leaving Alice's thread. Its id stays 0 until the held post
        // is answered, and only then can a DELETE name the message, so the id is checked first and
        // exactly one such request is expected.
        return m->id != 0 && count(log(), QStringLiteral("DELETE"),
                                   QStringLiteral("/api/chats/%1/messages/%2").arg(chatId).arg(m->id)) == 1;
    }));
    const MessageDto later = post(*alice, chatId, QStringLiteral("потом"));
    ASSERT_TRUE(spinUntil([&] { return bob->chats().thread(chatId).byId(later.id) != nullptr; }));
    for (const ChatThread::Message &other : bob->chats().thread(chatId).messages) {
        // Bob may hold a trace of the message, marked deleted or without content, but not its
        // text.
        EXPECT_TRUE(other->deleted || !other->content || other->content->text() != u"передумал");
    }
}

TEST_F(MessageMenuLive, AReactionFromTheStripShowsOnBothAndTheSameChoiceRemovesIt) {
    const ChatThread::Message m = sent(*bob, *alice, QStringLiteral("ура"));
    ChatView &page = alicePage();
    const ChatThread::Message atAlice = alice->chats().thread(chatId).byId(m->id);
    const qint64 me = idOf(*alice);
    QList<HapticKind> felt;
    Haptics::setSink([&felt](HapticKind kind) { felt.append(kind); });
    // Two rounds with the same circle: the first click sets the reaction, the second takes it
    // back.
    for (const bool adding : {true, false}) {
        Menu *menu = openMenu(page, atAlice);
        ASSERT_NE(menu, nullptr);
        auto *strip = menu->findChild<ReactionMenuBar *>();
        ASSERT_NE(strip, nullptr);
        QTest::mouseClick(strip->circle(0), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] {
            // `m` and `atAlice` are looked at separately, so the change has to reach both before
            // the next round starts.
            return m->reactions.contains(me) == adding && atAlice->reactions.contains(me) == adding;
        })) << (adding ? "set" : "removed");
        if (adding) {
            EXPECT_EQ(m->reactions.value(me).emoji, ReactionMenuBar::kQuick[0]);
        }
    }
    // The sink writes to the local `felt`, so it is taken away while that list still exists.
    Haptics::setSink({});
    // Each round gives a medium tap for the menu and a selection click for the reaction, and two
    // rounds make four.
    const QList<HapticKind> twice{HapticKind::medium, HapticKind::selection, HapticKind::medium,
                                  HapticKind::selection};
    EXPECT_EQ(felt, twice) << "a firm tap as the menu opens, a click as the reaction goes";
}

TEST_F(MessageMenuLive, ATapOnAChipTogglesMyReactionOnBoth) {
    const ChatThread::Message m = sent(*bob, *alice, QStringLiteral("чипы"));
    // Bob reacts first, so that there is a chip to tap.
    runSync(bob->chats().react(m, QStringLiteral("👍")));
    ChatView &page = alicePage();
    const ChatThread::Message atAlice = alice->chats().thread(chatId).byId(m->id);
    ASSERT_TRUE(spinUntil([&] { return !atAlice->reactions.isEmpty(); }));
    const qint64 me = idOf(*alice);
    // The reaction changes the height of the row. Flushing before and after the queued events
    // leaves the feed settled, so the geometry read below matches what the click will meet.
    page.feed().flush();
    QApplication::processEvents();
    page.feed().flush();
    const QString key = rowKey(*atAlice);
    FeedRowState *state = page.feed().rowState(key);
    ASSERT_TRUE(state && state->bubble() && state->bubble()->reactions());
    // The chips' rectangle is relative to the bubble. Adding the bubble's place in its row and the
    // row's corner gives the point to click in the viewport.
    const QRectF chips = state->bubble()->layout().reactions.translated(state->bubbleOrigin() +
                                                                        page.feed().rowBox(key)->topLeft());
    // 12 to the right and 10 down from the corner falls inside the first chip, here the only one.
    QTest::mouseClick(page.feed().viewport(), Qt::LeftButton, {}, (chips.topLeft() + QPointF(12, 10)).toPoint());
    ASSERT_TRUE(spinUntil([&] { return m->reactions.contains(me); }));
    // The tap joins the emoji Bob chose rather than adding another.
    EXPECT_EQ(m->reactions.value(me).emoji, u"👍");
}

TEST_F(MessageMenuLive, ARefusedReactionRollsBackAndShowsTheServersMessage) {
    const ChatThread::Message m = sent(*bob, *alice, QStringLiteral("нельзя"));
    // Refuses a single reaction. Its message is the very text the snack has to show.
    control(QStringLiteral("/control/fail"), Json{{"method", "PUT"},
                                                  {"path", "/api/chats/*/messages/*/reaction"},
                                                  {"count", 1},
                                                  {"status", 403},
                                                  {"code", "forbidden"},
                                                  {"message", "Реакции здесь выключены"}});
    ChatView &page = alicePage();
    const ChatThread::Message atAlice = alice->chats().thread(chatId).byId(m->id);
    Menu *menu = openMenu(page, atAlice);
    ASSERT_NE(menu, nullptr);
    QTest::mouseClick(menu->findChild<ReactionMenuBar *>()->circle(1), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return snackText(page) == u"Реакции здесь выключены"; }));
    // After the refusal Alice's copy is back to having no reactions.
    EXPECT_TRUE(atAlice->reactions.isEmpty());
}

TEST_F(MessageMenuLive, TheWholePickerDismissedChangesNothing) {
    const ChatThread::Message m = sent(*bob, *alice, QStringLiteral("ещё"));
    ChatView &page = alicePage();
    const ChatThread::Message atAlice = alice->chats().thread(chatId).byId(m->id);
    const qint64 since = lastSeq();
    Menu *menu = openMenu(page, atAlice);
    ASSERT_NE(menu, nullptr);
    QTest::mouseClick(menu->findChild<ReactionMenuBar *>()->allButton(), Qt::LeftButton);
    ModalLayer *sheet = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        for (ModalLayer *layer : page.window()->findChildren<ModalLayer *>()) {
            // Menu is itself a ModalLayer, and the one just used may still be among the children
            // while it closes. The picker is the layer that is visible, not finished and not a
            // Menu.
            if (layer->isVisible() && !layer->isFinished() && !qobject_cast<Menu *>(layer)) {
                sheet = layer;
            }
        }
        return sheet != nullptr;
    }));
    sheet->dismiss();
    // Leaves time for a request that shouldn't come, before the log is counted.
    spinFor(300);
    EXPECT_TRUE(atAlice->reactions.isEmpty());
    EXPECT_EQ(count(log(since), QStringLiteral("PUT"),
                    QStringLiteral("/api/chats/%1/messages/%2/reaction").arg(chatId).arg(m->id)),
              0);
}

// Gives the file manager tests a bus of their own. As a member it is built before SetUp runs and
// outlives the FakeFileManager, which is a local of the test body.
class MessageMenuReveal : public MessageMenuLive {
protected:
    PrivateBus bus;
};

TEST_F(MessageMenuReveal, ASavedFileOpensInTheFileManagerAndAMovedOneSaysSo) {
    FakeFileManager manager;
    // The file is sent from memory, so nothing of it is on disk yet.
    const ChatThread::Message m = runSync(alice->chats().sendMedia(
        chatId, QByteArray("документ"), QStringLiteral("text/plain"), QStringLiteral("file"), {}));
    ASSERT_EQ(m->status, MsgStatus::sent);
    // The first key the message gives is the one under which its download is recorded below.
    const QString mediaId = messageMediaKeys(*m).value(0);
    const QString path = QDir(home()).filePath(QStringLiteral("документ.txt"));
    {
        // The inner scope closes the file, so its bytes are written before the path is recorded
        // and shown.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("документ");
    }
    // Records the download by hand, which spares the test a real one and still makes the menu
    // offer "reveal".
    runSync(alice->media().downloads()->remember(mediaId, path));
    ChatView &page = alicePage();
    Menu *menu = openMenu(page, m);
    ASSERT_NE(menu, nullptr);
    // The flag says the download is known; without it the list has no "reveal" row to find.
    clickRow(*menu, rowOf(*alice, m, QStringLiteral("reveal"), true));
    // The URL is compared fully encoded, so the Cyrillic name appears as percent escapes: its
    // first letter, д, becomes %D0%B4.
    EXPECT_TRUE(manager.sees({QStringLiteral("ShowItems ") + QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)}));

    // The record still points to the old path, so the entry stays in the menu although the file is
    // no longer there.
    ASSERT_TRUE(QFile::rename(path, path + QStringLiteral(".moved")));
    menu = openMenu(page, m);
    ASSERT_NE(menu, nullptr);
    clickRow(*menu, rowOf(*alice, m, QStringLiteral("reveal"), true));
    ASSERT_TRUE(spinUntil([&] { return snackText(page) == u"Файл перемещён или удалён — скачай его ещё раз"; }));
    // Still only the call from the first round: for the moved file the manager isn't asked at all.
    EXPECT_EQ(manager.calls().size(), 1);
}

} // namespace
} // namespace tazu::test
