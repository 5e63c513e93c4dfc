// The search of a chat on B's page against the stand-in server: a failed
// page and "Повторить", Escape, a chat that goes, and signing out.

#include "chat_search_world.h"

#include "app/state/groups_model.h"
#include "app/ui/chat/feed/message_feed_view.h"
#include "app/ui/chat/search/chat_search.h"
#include "app/ui/chat/search/chat_search_list.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/search_field.h"
#include "support/run_sync.h"
#include "util/detached.h"

#include <QLineEdit>
#include <QTest>

namespace tazu::test {
namespace {

using namespace std::chrono_literals;

using ChatSearch = ChatSearchWorld;

TEST_F(ChatSearch, EscapeLeavesTheFeedAndAFailedPageKeepsWhatWasFoundUntilRetried) {
    history(chatId, 160);
    Root &root = rootOf(*bob);
    ChatView &page = openChat(root, chatId);
    ASSERT_TRUE(spinUntil([&] { return bob->chats().thread(chatId).loaded; }));
    page.feed().flush();
    const std::optional<QString> anchorBefore = page.feed().jumpKey();

    // The pause after each page leaves room to break the third one.
    ChatSearchTimings slow;
    slow.yield = 400ms;
    startDetached(searchChat(page, root.providers, chatId, slow), QStringLiteral("search"));
    QApplication::processEvents();
    auto *dialog = page.window()->findChild<ChatSearchDialog *>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(spinUntil([&] { return bob->chats().thread(chatId).messages.size() >= 102; }));
    failNextGet(QStringLiteral("/api/chats/%1/messages").arg(chatId));
    ASSERT_TRUE(spinUntil([&] { return !dialog->scanning(); }));
    ASSERT_TRUE(dialog->error().has_value());
    EXPECT_EQ(*dialog->error(), QStringLiteral("Не удалось прочитать всю историю. Найденное уже доступно."));
    EXPECT_TRUE(dialog->retryButton().isVisibleTo(dialog));
    const ChatThread &thread = bob->chats().thread(chatId);
    EXPECT_TRUE(thread.hasMore);
    const auto loaded = std::count_if(thread.messages.cbegin(), thread.messages.cend(),
                                      [](const ChatThread::Message &m) { return m->content.has_value(); });
    EXPECT_GE(loaded, 100);
    EXPECT_EQ(dialog->list().results().size(), loaded) << "what the pages before it held stays listed";

    QTest::mouseClick(&dialog->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !dialog->scanning() && !bob->chats().thread(chatId).hasMore; }, 30000));
    EXPECT_FALSE(dialog->error().has_value());
    EXPECT_FALSE(dialog->retryButton().isVisibleTo(dialog));
    EXPECT_EQ(dialog->statusText(), QStringLiteral("Найдено: 160. Не расшифровано: 2"));

    const QPointer<ChatSearchDialog> open(dialog);
    QTest::keyClick(dialog->field().input(), Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return !open && !ChatViewProbe::searching(page); }));
    EXPECT_EQ(page.feed().highlightId(), std::nullopt);
    EXPECT_EQ(page.feed().jumpKey(), anchorBefore);
}

TEST_F(ChatSearch, LeavingTheGroupStopsTheScanAndSigningOutLeavesTheDialogInactive) {
    const qint64 group = runSync(alice->groups().create(QStringLiteral("Архив"), {bob->me()->user}));
    ASSERT_TRUE(spinUntil([&] { return bob->chats().byId(group).has_value(); }));
    history(group, 110);
    Root &root = rootOf(*bob);
    ChatView &page = openChat(root, group);
    ASSERT_TRUE(spinUntil([&] { return bob->chats().thread(group).loaded; }));
    delayGets(QStringLiteral("/api/chats/%1/messages").arg(group), 300);
    ChatSearchDialog *dialog = openSearch(page);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(spinUntil([&] { return dialog->scanning(); }));
    runSync(bob->groups().leave(group));
    ASSERT_TRUE(spinUntil([&] { return !bob->chats().byId(group).has_value(); }));
    // The page stays with its gone note, and the dialog over it says why it finds nothing.
    const QPointer<ChatSearchDialog> open(dialog);
    ASSERT_TRUE(open);
    EXPECT_FALSE(dialog->active());
    EXPECT_EQ(dialog->statusText(), QStringLiteral("Чат больше недоступен"));
    EXPECT_TRUE(dialog->list().results().isEmpty());
    // A page asked for before the chat went may still come back; nothing after it.
    spinFor(400);
    const qint64 since = nextSeq();
    spinFor(800);
    EXPECT_EQ(pages(since, group), 0) << "no page is asked for once the chat is gone";
    EXPECT_TRUE(spinUntil([&] { return !open->scanning(); }));
    open->dismiss();

    // Signing out drops every thread: an open search over the direct chat goes inactive.
    shellOf(root).controller().home();
    QApplication::processEvents();
    ChatView &direct = openChat(root, chatId);
    ChatSearchDialog *other = openSearch(direct);
    ASSERT_NE(other, nullptr);
    const QPointer<ChatSearchDialog> second(other);
    runSync(bob->logout());
    QApplication::processEvents();
    if (second) {
        EXPECT_FALSE(second->active());
    }
    spinFor(300);
}

TEST_F(ChatSearch, SigningOutWithTheSearchOverAPageHoldingTheKeysLeavesThemWithNoneOfIt) {
    Root &root = rootOf(*bob);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root.app));
    ChatView &page = openChat(root, chatId);
    // The page holds the keys itself, as it does the moment it comes to the front.
    page.setFocus();
    ASSERT_EQ(QApplication::focusWidget(), &page);
    ASSERT_NE(openSearch(page), nullptr);
    const QPointer<HomeShell> shell(&shellOf(root));
    const QWidget *gone = &page;

    runSync(bob->logout());
    ASSERT_TRUE(spinUntil([&] { return shell.isNull(); }));

    EXPECT_NE(QApplication::focusWidget(), gone);
}

} // namespace
} // namespace tazu::test
