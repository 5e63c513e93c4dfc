// The page's parts by the chat it shows: header and calls by layout, the
// bottom area, reply banners, the record button and sticker tab by a
// group's policy, the search shortcut and the drop condition.

#include "chat_page_world.h"

#include "app/data/chat_message.h"
#include "app/data/message_content.h"
#include "app/state/e2e_model.h"
#include "app/state/groups_model.h"
#include "app/ui/chat/composer/composer_panel.h"
#include "app/ui/chat/composer/emoji_panel.h"
#include "app/ui/chat/page/chat_header.h"
#include "app/ui/chat/page/identity_banner.h"
#include "app/ui/chat/page/native_file_drop.h"
#include "app/ui/chat/search/chat_search.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/icon_button.h"
#include "app/ui/kit/menu.h"
#include "app/ui/kit/segmented_button.h"
#include "app/ui/widgets/emoji/emoji_grid.h"
#include "app/ui/widgets/emoji/emoji_picker.h"
#include "e2e/e2e_engine.h"
#include "fixtures/offline_services.h"
#include "support/run_sync.h"

#include <QDateTime>
#include <QTest>

namespace tazu::test {
namespace {

// Chats the server never heard of, put straight into the model.
constexpr qint64 kLocalChat = 900'001;
constexpr qint64 kStranger = 900'002;

// alice looks at the chats and bob is the peer. Two kinds of chat are used: the direct chat the
// server knows, and local ones placed in the model through openLocal(). To change a rule, a test
// alters its ChatDto, gives it to onChat() again and flushes the page, just as an update would
// reach it.
class ChatPageParts : public ChatPageWorld {
protected:
    void SetUp() override {
        ChatPageWorld::SetUp();
        alice = &ready(slot(), QStringLiteral("alice_parts"));
        bob = &ready(slot(), QStringLiteral("bob_parts"));
        chatId = direct(*alice, *bob);
    }

    // A group in which alice is a plain member.
    ChatDto memberGroup() {
        ChatDto chat;
        chat.id = kLocalChat;
        chat.kind = QStringLiteral("group");
        chat.title = QStringLiteral("Чужая группа");
        chat.memberIds = {idOf(*alice), idOf(*bob)};
        // The role matters: an admin is not bound by the group's policy, so restrictions can be
        // seen only as a plain member.
        chat.myRole = QStringLiteral("member");
        return chat;
    }

    // The chat menu, opened by its button and unrolled.
    static Menu *openMenu(Root &root, ChatView &page) {
        QTest::mouseClick(&page.header().menuButton(), Qt::LeftButton);
        Menu *menu = nullptr;
        // The assignment inside the condition is meant: it keeps the menu found. The search starts
        // at the app's root, since the menu need not be a child of the page. Null after the time
        // limit, so callers assert the result.
        if (!spinUntil([&] { return (menu = root.app.findChild<Menu *>()) != nullptr; })) {
            return nullptr;
        }
        // Lets the menu finish unrolling, so that its rows are where itemRect() says before a
        // click is aimed at them.
        spinFor(300);
        return menu;
    }

    // Clicks a row of an open menu where the user would.
    static void clickItem(Menu &menu, int index) {
        // itemRect() is in the menu's coordinates. The point is mapped into the panel to find the
        // widget lying there, then into that widget, because mouseClick() wants the receiver's own
        // coordinates.
        const QPoint at = menu.itemRect(index).center();
        QWidget *list = menu.panel()->childAt(menu.panel()->mapFrom(&menu, at));
        // Ends only this helper when it fails; the calling test goes on, which is why the tests
        // check the outcome of the click themselves.
        ASSERT_NE(list, nullptr);
        QTest::mouseClick(list, Qt::LeftButton, {}, list->mapFrom(&menu, at));
    }

    // The model has to know the chat before the page asks for it by id.
    ChatView &openLocal(Root &root, const ChatDto &chat) {
        alice->chats().onChat(chat);
        return openChat(root, chat.id);
    }

    TazuClient *alice = nullptr;
    TazuClient *bob = nullptr;
    qint64 chatId = 0;
};

TEST_F(ChatPageParts, TheSavedChatHasItsTitleNoCallsAndNoInfoTap) {
    Root &root = rootOf(*alice);
    // Returns the id the saved chat has on the server, so it opens like any other chat.
    const qint64 saved = runSync(alice->chats().openSaved());
    ChatView &page = openChat(root, saved);
    EXPECT_EQ(page.header().title(), u"Избранное");
    EXPECT_EQ(page.header().status(), u"Заметки, ссылки и файлы");
    EXPECT_FALSE(page.header().voiceButton().isVisibleTo(&page));
    EXPECT_FALSE(page.header().videoButton().isVisibleTo(&page));
    EXPECT_FALSE(page.header().tappable());
}

TEST_F(ChatPageParts, CallButtonsFollowTheLayout) {
    Root &root = rootOf(*alice);
    ChatView &wide = openChat(root, chatId);
    EXPECT_FALSE(wide.narrow());
    EXPECT_EQ(wide.header().backButton(), nullptr);
    EXPECT_TRUE(wide.header().videoButton().isVisibleTo(&wide));
    EXPECT_TRUE(wide.header().voiceButton().isVisibleTo(&wide));
    EXPECT_EQ(wide.header().title(), bob->me()->user.displayName);
    EXPECT_TRUE(wide.header().tappable());
    // The tap puts bob's profile on top of the chat, so the narrow part below has to open the chat
    // again.
    QTest::mouseClick(&wide.header().infoArea(), Qt::LeftButton);
    EXPECT_EQ(shellOf(root).controller().top(), HomePage(ProfilePage{idOf(*bob)}));

    resize(root, 600);
    // Opened anew after the resize; `wide` belongs to the earlier layout and is not used from here
    // on.
    ChatView &narrow = openChat(root, chatId);
    EXPECT_TRUE(narrow.narrow());
    // Must stop the test on failure, since the wide layout has a null back button.
    ASSERT_NE(narrow.header().backButton(), nullptr);
    EXPECT_FALSE(narrow.header().videoButton().isVisibleTo(&narrow)) << "the video call moves into the menu";
    EXPECT_TRUE(narrow.header().voiceButton().isVisibleTo(&narrow));
}

TEST_F(ChatPageParts, APeerWithoutIdentityGetsTheHourglassBarAndNoCalls) {
    Root &root = rootOf(*alice);
    ChatDto chat;
    chat.id = kLocalChat;
    chat.kind = QStringLiteral("direct");
    chat.memberIds = {idOf(*alice), kStranger};
    UserPublic stranger;
    // No identity is set for this peer, and that is the whole reason for the bar: there is no key
    // to encrypt to.
    stranger.id = kStranger;
    // The tag in the name must come out letter for letter in the bar, not as bold type.
    stranger.displayName = QStringLiteral("Незнакомка <b>");
    chat.peer = stranger;
    ChatView &page = openLocal(root, chat);
    EXPECT_EQ(page.bottomText(),
              QStringLiteral("Незнакомка <b> ещё не открыл(а) Tazu со сквозным шифрованием. Написать можно будет, когда "
                             "откроет — до этого сообщение некому расшифровать."));
    EXPECT_FALSE(page.composerShown());
    EXPECT_FALSE(page.header().voiceButton().isVisibleTo(&page));
}

TEST_F(ChatPageParts, TheClosedNoteStandsInForTheComposer) {
    Root &root = rootOf(*alice);
    ChatDto chat = memberGroup();
    chat.policy.writers = QStringLiteral("admins");
    ChatView &page = openLocal(root, chat);
    EXPECT_EQ(page.bottomText(), u"Писать здесь могут только админы");
    EXPECT_FALSE(page.composerShown());
    // Checked apart from the composer: dropping files is a second way to post and has to close
    // along with it.
    EXPECT_FALSE(page.drop().enabled()) << "a member who may not post drops nothing";

    // Writing is open to all again, so only the silence can be closing the chat now.
    chat.policy.writers = QStringLiteral("all");
    // An end this far off is treated as no end: the note gives no time and no timer is started,
    // unlike a silence of a few seconds, whose note names its end.
    chat.silencedUntil = 253'402'300'799'000;
    alice->chats().onChat(chat);
    page.flush();
    EXPECT_EQ(page.bottomText(), u"Вас заглушили в этой группе");
    EXPECT_FALSE(page.silenceTimerArmed()) << "no timer for ever";
    EXPECT_FALSE(page.drop().enabled());

    // 0 means not silenced. The composer and the drop come back together.
    chat.silencedUntil = 0;
    alice->chats().onChat(chat);
    page.flush();
    EXPECT_TRUE(page.composerShown());
    EXPECT_TRUE(page.drop().enabled());
}

TEST_F(ChatPageParts, ReplyTitlesAndTheAttachMenuTakingTheReply) {
    Root &root = rootOf(*alice);
    post(*alice, chatId, QStringLiteral("моё"));
    post(*bob, chatId, QStringLiteral("его"));
    ChatView &page = openChat(root, chatId);
    ASSERT_TRUE(spinUntil([&] { return alice->chats().thread(chatId).messages.size() == 2; }));
    // A copy, so the messages found in it stay put while the thread in the model changes.
    const QList<ChatThread::Message> messages = alice->chats().thread(chatId).messages;
    // Gives a null message when no text matches; the wait for both messages above keeps that from
    // happening.
    const auto byText = [&](const QString &text) {
        for (const ChatThread::Message &m : messages) {
            if (textOf(m) == text) {
                return m;
            }
        }
        return ChatThread::Message();
    };
    page.composing().startReply(byText(QStringLiteral("моё")));
    page.flush();
    EXPECT_EQ(page.composer()->bannerTitle(), u"Ответ себе");
    // Replaces the pending reply without cancelling it first; the title changes from the one for
    // oneself to the peer's name.
    page.composing().startReply(byText(QStringLiteral("его")));
    page.flush();
    EXPECT_EQ(page.composer()->bannerTitle(), QStringLiteral("Ответ ") + bob->me()->user.displayName);

    // Opening the menu is enough to take the reply over, before any file is picked.
    QTest::mouseClick(&page.composer()->attachButton(), Qt::LeftButton);
    page.flush();
    EXPECT_FALSE(page.composer()->bannerShown()) << "the menu took the reply although nothing was sent";
}

TEST_F(ChatPageParts, AGroupReplyHasNoName) {
    Root &root = rootOf(*alice);
    ChatDto chat = memberGroup();
    ChatView &page = openLocal(root, chat);
    // Never added to the thread: startReply() is handed the message itself.
    auto message = std::make_shared<ChatMessage>(kLocalChat, QStringLiteral("c1"), 1, 7, idOf(*bob),
                                                 MessageContent::text(QStringLiteral("его")));
    page.composing().startReply(message);
    page.flush();
    // The title ends after the word and its space, where the direct chat above puts the peer's
    // name.
    EXPECT_EQ(page.composer()->bannerTitle(), u"Ответ ");
}

TEST_F(ChatPageParts, AGroupsPolicyHidesTheRecordButtonAndTheStickerTab) {
    Root &root = rootOf(*alice);
    ChatDto chat = memberGroup();
    ChatView &page = openLocal(root, chat);
    EXPECT_TRUE(page.composer()->recordButton().isVisibleTo(&page));
    page.composing().toggleEmoji();
    page.flush();
    // The cast gives null for any other kind of panel, so the assertion also checks what was
    // opened.
    auto *panel = qobject_cast<ComposerPanel *>(page.composer()->panel());
    ASSERT_TRUE(panel);
    EXPECT_NE(panel->tabs(), nullptr) << "two tabs with stickers allowed";

    // The emoji panel is left open on purpose: the sticker tab has to go from a panel already on
    // screen.
    chat.policy.voice = false;
    chat.policy.circles = false;
    chat.policy.stickers = false;
    alice->chats().onChat(chat);
    page.flush();
    EXPECT_FALSE(page.composer()->recordButton().isVisibleTo(&page));
    // Asked for again after the flush, because the change of policy may have put a new panel in
    // place of the old one.
    panel = qobject_cast<ComposerPanel *>(page.composer()->panel());
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->tabs(), nullptr) << "the emoji view alone";

    // Same policy, other role: voice and circles are still off, yet the button returns.
    chat.myRole = QStringLiteral("admin");
    alice->chats().onChat(chat);
    page.flush();
    EXPECT_TRUE(page.composer()->recordButton().isVisibleTo(&page)) << "admins are never restricted";
}

TEST_F(ChatPageParts, EmojisPickedInThePanelGoWithEnterAndClosingItLeavesNoHole) {
    Root &root = rootOf(*alice);
    root.app.activateWindow();
    // Qt names a focus widget only while the window is active, and the key press below goes to
    // that widget.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root.app));
    ChatView &page = openChat(root, chatId);
    fieldOf(page).setFocus();
    QTest::mouseClick(&page.composer()->emojiButton(), Qt::LeftButton);
    page.flush();
    auto *panel = page.findChild<EmojiPanel *>();
    ASSERT_TRUE(panel && panel->isVisible());
    // A click in the panel takes the keyboard to it, as a pick there does.
    auto *grid = panel->findChild<EmojiGrid *>();
    ASSERT_TRUE(grid);
    // Moves the focus away from the field. That is the point of the test: Return must still send
    // while the panel has the keyboard.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
    // Picked by value, so the test does not depend on which emoji lies under a given point.
    panel->picker().pick(QStringLiteral("😀"));
    ASSERT_TRUE(QApplication::focusWidget());
    // Sent to whatever widget has the focus. Aiming at the field would skip the path being tested.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] {
        const QList<ChatThread::Message> &messages = alice->chats().thread(chatId).messages;
        return !messages.isEmpty() && textOf(messages.last()) == QStringLiteral("😀");
    })) << "Enter sends what the panel typed";

    // The second click on the same button closes the panel.
    QTest::mouseClick(&page.composer()->emojiButton(), Qt::LeftButton);
    page.flush();
    QApplication::processEvents();
    EXPECT_FALSE(panel->isVisible());
    // The feed fills its parent completely, so no strip is left where the panel stood.
    EXPECT_EQ(page.feed().geometry(), page.feed().parentWidget()->rect()) << "the feed reaches the composer";
}

TEST_F(ChatPageParts, CtrlFRunsTheSearchOnceAndNotAgainWhileItIsOpen) {
    Root &root = rootOf(*alice);
    root.app.activateWindow();
    ChatView &page = openChat(root, chatId);
    fieldOf(page).setFocus();
    QTest::keyClick(&fieldOf(page), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(page.searches(), 1);
    // Sets the state by hand, so the next two presses find the search open without depending on
    // how fast the dialog comes up.
    ChatViewProbe::setSearching(page, true);
    QTest::keyClick(&fieldOf(page), Qt::Key_F, Qt::ControlModifier);
    QTest::keyClick(&fieldOf(page), Qt::Key_F, Qt::ControlModifier, -1);
    EXPECT_EQ(page.searches(), 1) << "ignored while the search is open";
    auto *dialog = root.app.findChild<ChatSearchDialog *>();
    ASSERT_NE(dialog, nullptr) << "the search shows its dialog";
    // The shortcut works again only after the search has ended, so the test closes the dialog and
    // waits for that state before the last press.
    dialog->dismiss();
    ASSERT_TRUE(spinUntil([&] { return !ChatViewProbe::searching(page); }));
    fieldOf(page).setFocus();
    // Meta+F counts like Ctrl+F: the number goes from 1 to 2.
    QTest::keyClick(&fieldOf(page), Qt::Key_F, Qt::MetaModifier);
    EXPECT_EQ(page.searches(), 2);
}

TEST_F(ChatPageParts, TheDropConditionIsOffForAnotherOpenChat) {
    Root &root = rootOf(*alice);
    ChatView &page = openChat(root, chatId);
    EXPECT_TRUE(page.drop().enabled());
    const qint64 saved = runSync(alice->chats().openSaved());
    // Built by hand outside the shell, so it still exists after the controller has moved on to
    // another chat. It shares the shell's controller and can therefore see that its own chat is no
    // longer the open one.
    ChatView other(root.providers, shellOf(root).controller(), chatId, false);
    shellOf(root).controller().open(ChatPage{saved}, true);
    // The drop condition is read after a flush, once the page has taken in the new top chat.
    other.flush();
    EXPECT_FALSE(other.drop().enabled());
}

TEST_F(ChatPageParts, TheChatMenuMutesForEverAndADividerSetsOffTheBackground) {
    Root &root = rootOf(*alice);
    ChatView &page = openChat(root, chatId);
    Menu *menu = openMenu(root, page);
    ASSERT_NE(menu, nullptr);
    const QRect forEver = menu->itemRect(3);
    const QRect divider = menu->itemRect(4);
    EXPECT_EQ(divider.height(), 16);
    // The divider goes first: a click there must leave the menu open, while choosing a row would
    // end it.
    clickItem(*menu, 4);
    EXPECT_FALSE(menu->isFinished()) << "a divider is never chosen";
    EXPECT_GT(forEver.height(), 16);
    clickItem(*menu, 3);
    ASSERT_TRUE(spinUntil([&] { return alice->chats().byId(chatId)->isMuted(); }));
    // A year in milliseconds is 365 × 86'400'000 = 31'536'000'000. That is more than a 32-bit int
    // can hold, hence the LL.
    EXPECT_GT(alice->chats().byId(chatId)->mutedUntil, QDateTime::currentMSecsSinceEpoch() + 365LL * 86'400'000)
        << "for ever, not for a while";
}

TEST_F(ChatPageParts, AMuteChosenAsThePageClosesChangesNothingOnThePage) {
    Root &root = rootOf(*alice);
    ChatView &page = openChat(root, chatId);
    Menu *menu = openMenu(root, page);
    ASSERT_NE(menu, nullptr);
    clickItem(*menu, 0);
    // Leaves before any events run, so the mute is still under way when the page goes.
    shellOf(root).controller().home();
    QApplication::processEvents();
    ASSERT_TRUE(spinUntil([&] { return alice->chats().byId(chatId)->isMuted(); }));
    // Nothing is asserted after this. The pause lets the rest of the mute's work run without a
    // page, and the test passes if that does no harm.
    spinFor(200);
}

TEST_F(ChatPageParts, TheIdentityBannerListsBothChangesAndActsOnThem) {
    TazuClient &carol = ready(slot(), QStringLiteral("carol_parts"));
    const qint64 group =
        runSync(alice->groups().create(QStringLiteral("Трое"), {bob->me()->user, carol.me()->user}));
    ASSERT_TRUE(spinUntil([&] { return alice->chats().byId(group).has_value(); }));
    UserPublic b = bob->me()->user;
    UserPublic c = carol.me()->user;
    // Seen once as they are, then each with the other's identity: both changed.
    runSync(alice->e2e().noteProfile(b));
    runSync(alice->e2e().noteProfile(c));
    const auto swap = [&] {
        // Exchanging the two gives each person an identity that is valid but not the one noted for
        // them, so a single swap changes both.
        std::swap(b.identity, c.identity);
        runSync(alice->e2e().noteProfile(b));
        runSync(alice->e2e().noteProfile(c));
    };
    swap();
    Root &root = rootOf(*alice);
    ChatView &page = openChat(root, group);
    ASSERT_TRUE(page.identityBannerShown());
    EXPECT_EQ(page.identityBanner().headline(), QStringLiteral("Изменились коды безопасности: ") +
                                                    bob->me()->user.displayName + QStringLiteral(", ") +
                                                    carol.me()->user.displayName);
    // One click has to settle both names, which the engine confirms below by having no change left
    // for either.
    QTest::mouseClick(&page.identityBanner().understood(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] {
        page.flush();
        return !page.identityBannerShown();
    })) << "both acknowledged";
    EXPECT_EQ(alice->e2e().engine()->identityChangedAt(idOf(*bob)), std::nullopt);
    EXPECT_EQ(alice->e2e().engine()->identityChangedAt(idOf(carol)), std::nullopt);

    // Swapping back restores the first identities, but the acknowledged ones are now the swapped
    // ones, so this counts as a new change for both.
    swap();
    page.flush();
    ASSERT_TRUE(page.identityBannerShown());
    // Both names are listed, yet only one page can open: bob's, who comes first in the headline.
    QTest::mouseClick(&page.identityBanner().verify(), Qt::LeftButton);
    EXPECT_EQ(shellOf(root).controller().top(), HomePage(SafetyNumberPage{idOf(*bob)})) << "the first one's code";
}

TEST_F(ChatPageParts, ThePageFollowsTheLayoutWhenTheWindowChangesWidth) {
    Root &root = rootOf(*alice);
    openChat(root, chatId);
    // Looks the page up on each call, since a change of layout may replace the ChatView. The cast
    // gives null when the detail is something else, which the waits allow for.
    const auto page = [&] { return qobject_cast<ChatView *>(shellOf(root).detail()); };
    // Narrow first, because the window starts out wide; asking for the wide layout at once would
    // prove nothing.
    resize(root, 600);
    ASSERT_TRUE(spinUntil([&] { return page() && page()->narrow(); }));
    resize(root, 1000);
    ASSERT_TRUE(spinUntil([&] { return page() && !page()->narrow(); })) << "the back arrow leaves with the narrow layout";
}

TEST(ChatPageOffline, WhileTheEngineStartsTheBarShowsAndNothingDrops) {
    OfflineServices offline;
    ChatDto chat;
    chat.id = 3;
    chat.kind = QStringLiteral("direct");
    offline.client.chats().onChat(chat);
    HomeController controller;
    // The chat on top is the page's own, so the drop cannot be off because another chat is open;
    // the engine that has not started is what closes it.
    controller.open(ChatPage{3}, true);
    ChatView page(offline.providers, controller, 3, false);
    page.flush();
    EXPECT_EQ(page.bottomText(), u"Шифрование запускается…");
    // While the engine starts there is no composer at all, not just a hidden one, so code that
    // runs this early must check for null.
    EXPECT_EQ(page.composer(), nullptr);
    EXPECT_FALSE(page.drop().enabled());
    EXPECT_FALSE(page.header().voiceButton().isVisibleTo(&page));
}

} // namespace
} // namespace tazu::test
