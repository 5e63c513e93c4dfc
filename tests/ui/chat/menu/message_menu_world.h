/*
 * Drives the context menu of a message on a chat page and gives derived tests the steps for it. A
 * test first calls meet(), or fills alice, bob and chatId itself, because sent() works on chatId.
 * openMenu() right-clicks the point that bubblePoint() computes from the laid out feed; rowOf()
 * then turns an entry's value into a row number, which clickRow() clicks. dialogOver() waits for
 * the dialog that such a click may open. The waits spin the event loop, so the helpers return only
 * once the interface has caught up or the wait has run out.
 */
#pragma once

#include "ui/chat/page/chat_page_world.h"
#include "ui/support/screen_checks.h"

#include "app/data/chat_message.h"
#include "app/media/downloads.h"
#include "app/media/media_service.h"
#include "app/state/chats_model.h"
#include "app/ui/chat/feed/feed_row_state.h"
#include "app/ui/chat/feed/feed_rows.h"
#include "app/ui/chat/feed/message_feed_view.h"
#include "app/ui/chat/menu/message_menu_entries.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/menu.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/widgets/bubble/message_bubble.h"
#include "support/run_sync.h"
#include "util/detached.h"

#include <QTest>

namespace tazu::test {

// Two clients with their direct chat, and the menu of a message on a page.
class MessageMenuWorld : public ChatPageWorld {
protected:
    // Does not call meet(): a derived fixture may need clients or names of its own, so alice and
    // bob stay null until one of the two is done.
    void SetUp() override {
        ChatPageWorld::SetUp();
        // Menus and dialogs stand in place at once.
        Animation::setReducedMotion(true);
    }

    // The setting is static and outlives the fixture, so without this reset the tests that run
    // later in the same process would inherit it.
    void TearDown() override {
        Animation::setReducedMotion(false);
        ChatPageWorld::TearDown();
    }

    void meet() {
        alice = &ready(slot(), QStringLiteral("alice_menu"));
        bob = &ready(slot(), QStringLiteral("bob_menu"));
        chatId = direct(*alice, *bob);
    }

    // A text of `from`, once the other client has it too.
    ChatThread::Message sent(TazuClient &from, TazuClient &to, const QString &text) {
        // The wait below searches the recipient's thread, so that thread is opened before the text
        // goes out.
        runSync(to.chats().openThread(chatId));
        runSync(from.chats().sendText(chatId, text));
        // The new message is taken to be the last one, which holds as long as nobody else writes
        // to the chat meanwhile.
        const ChatThread::Message m = from.chats().thread(chatId).messages.last();
        EXPECT_TRUE(spinUntil([&] { return to.chats().thread(chatId).byId(m->id) != nullptr; }));
        return m;
    }

    // The sequence number of the server's last logged request.
    qint64 lastSeq() {
        const Json entries = log();
        // An empty log gives 0. The number serves as the starting mark for log(), so a test counts
        // only requests made after it.
        return entries.empty() ? 0 : entries.back().value("seq", qint64(0));
    }

    // Adds up row corner, bubble origin and frame corner, then steps 16 px right and 12 px down
    // into the bubble. With a row at (0, 100), an origin of (0, 0) and a frame at (8, 2) the click
    // lands on (24, 114). The flush comes first, so that box and state describe the current rows.
    static QPoint bubblePoint(ChatView &page, const ChatThread::Message &m) {
        page.feed().flush();
        const QString key = rowKey(*m);
        const std::optional<QRectF> box = page.feed().rowBox(key);
        FeedRowState *state = page.feed().rowState(key);
        EXPECT_TRUE(box && state && state->bubble()) << "the row is laid out";
        // EXPECT_TRUE does not leave the function, so this guard keeps the lines below from
        // dereferencing an empty box or a null state.
        if (!box || !state || !state->bubble()) {
            return {};
        }
        const QPointF frame = state->bubble()->layout().frame.topLeft();
        return (box->topLeft() + state->bubbleOrigin() + frame + QPointF(16, 12)).toPoint();
    }

    static Menu *openMenu(ChatView &page, const ChatThread::Message &m) {
        QTest::mouseClick(page.feed().viewport(), Qt::RightButton, {}, bubblePoint(page, m));
        Menu *menu = nullptr;
        EXPECT_TRUE(spinUntil([&] {
            for (Menu *open : page.window()->findChildren<Menu *>()) {
                // A finished menu can still be a child of the window for a while, so being found
                // is not enough. If several are open, the last one found wins.
                if (open->isVisible() && !open->isFinished()) {
                    menu = open;
                }
            }
            // Unrolled in full.
            return menu && menu->panel()->height() >= menu->panel()->childrenRect().height();
        }));
        return menu;
    }

    // The menu's row of `value`, counted as the menu counts it: the strip is followed by a divider.
    static int rowOf(TazuClient &client, const ChatThread::Message &m, const QString &value, bool known = false,
                     bool selection = false) {
        // Builds the entries anew, so known and selection must match the state in which the menu
        // was opened, or the count is off.
        const qint64 myId = client.me()->user.id;
        const std::optional<ChatDto> chat = client.chats().byId(m->chatId);
        int row = 0;
        for (const MessageMenuEntry &e : messageMenuEntries({*m, chat, myId, known, selection})) {
            if (e.value == value && e.kind != MessageMenuEntry::Kind::reactions) {
                return row;
            }
            // With the strip first, the next entry is row 2 and the one after it row 3: the strip
            // takes row 0 and its divider row 1.
            row += e.kind == MessageMenuEntry::Kind::reactions ? 2 : 1;
        }
        // Not in the menu; clickRow() rejects this value.
        return -1;
    }

    // The click is sent straight to the child widget under the row's centre, so the point is
    // mapped from menu to panel and then to that child. A failed ASSERT leaves only this helper,
    // not the calling test.
    static void clickRow(Menu &menu, int row) {
        ASSERT_GE(row, 0);
        const QPoint at = menu.panel()->mapFrom(&menu, menu.itemRect(row).center());
        QWidget *list = menu.panel()->childAt(at);
        ASSERT_NE(list, nullptr);
        QTest::mouseClick(list, Qt::LeftButton, {}, list->mapFrom(menu.panel(), at));
    }

    // The result of the wait is dropped, so after a timeout this returns null or a dialog that is
    // hidden or already finished. Callers have to check it.
    static Dialog *dialogOver(QWidget &page) {
        Dialog *dialog = nullptr;
        (void)spinUntil([&] {
            dialog = page.window()->findChild<Dialog *>();
            return dialog && dialog->isVisible() && !dialog->isFinished();
        });
        return dialog;
    }

    TazuClient *alice = nullptr;
    TazuClient *bob = nullptr;
    qint64 chatId = 0;
};

} // namespace tazu::test
