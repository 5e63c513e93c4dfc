// Two clients, each with its window and its shell open on their chat,
// against the stand-in server: sending, ticks, typing, the visible chat,
// drafts, edits, owner commands, a group left, a silence ending.

#include "chat_page_world.h"

#include "app/app_lifecycle.h"
#include "app/look/appearance.h"
#include "app/prefs.h"
#include "app/state/e2e_model.h"
#include "app/state/groups_model.h"
#include "app/state/users_model.h"
#include "app/ui/chat/feed/message_feed_view.h"
#include "app/ui/chat/page/chat_header.h"
#include "app/ui/kit/icon_button.h"
#include "support/run_sync.h"

#include <QDateTime>
#include <QTest>

namespace tazu::test {
namespace {

// Has alice and bob act in the same chat against the server and checks that what one does reaches
// the other's page or model. rowWithText() looks at the rows of a page's feed, ownMessage() at a
// client's model, and posts() at the requests the server logged. Tests wait with spinUntil() for
// what should happen, and let a fixed time pass with spinFor() before claiming that something did
// not. A message counts as sent once its id is no longer 0, so edits start only after that.
class ChatPageLive : public ChatPageWorld {
protected:
    void SetUp() override {
        ChatPageWorld::SetUp();
        alice = &ready(slot(), QStringLiteral("alice_page"));
        bob = &ready(slot(), QStringLiteral("bob_page"));
        chatId = direct(*alice, *bob);
    }

    // Flushes the feed first, so rows still waiting to be built are found too. The pointer leads
    // into the feed's own rows and may not outlive their next rebuild; look the row up again after
    // spinning instead of keeping it. Null when no row has that text.
    [[nodiscard]] static const FeedRow *rowWithText(ChatView &page, const QString &text) {
        page.feed().flush();
        for (const FeedRow &row : page.feed().rows()) {
            if (row.head->content && row.head->content->text() == text) {
                return &row;
            }
        }
        return nullptr;
    }

    // Counts new messages posted to this chat from `since` on, in milliseconds. It looks at the
    // method and the path, so an edit saved by another request does not count.
    [[nodiscard]] int posts(qint64 since) {
        return count(log(since), QStringLiteral("POST"), QStringLiteral("/api/chats/%1/messages").arg(chatId));
    }

    // First confirmed message with exactly this text, or null. The sender is not compared, so a
    // test has to use texts that occur once in the chat.
    [[nodiscard]] static ChatThread::Message ownMessage(TazuClient &client, qint64 chatId, const QString &text) {
        for (const ChatThread::Message &m : client.chats().thread(chatId).messages) {
            if (m->content && m->content->text() == text && m->id != 0) {
                return m;
            }
        }
        return nullptr;
    }

    TazuClient *alice = nullptr;
    TazuClient *bob = nullptr;
    qint64 chatId = 0;
};

TEST_F(ChatPageLive, SendingClearsTheFieldKeepsFocusAndTheTicksFollowThePeer) {
    Root &rootA = rootOf(*alice);
    rootA.app.activateWindow();
    ChatView &pageA = openChat(rootA, chatId);
    ASSERT_TRUE(pageA.composerShown());
    typeAndSend(pageA, QStringLiteral("привет"));
    EXPECT_EQ(fieldOf(pageA).toPlainText(), QString()) << "the field is empty at once";
    QApplication::processEvents();
    EXPECT_TRUE(fieldOf(pageA).hasFocus()) << "a click on send leaves the focus in the field";

    // The row shows up before the server has answered; its id tells when the message is really
    // sent.
    ASSERT_TRUE(spinUntil([&] {
        const FeedRow *row = rowWithText(pageA, QStringLiteral("привет"));
        return row && row->head->id != 0;
    }));
    // bob has no page open yet, so nothing can have marked the message as read.
    EXPECT_FALSE(rowWithText(pageA, QStringLiteral("привет"))->read) << "one tick: sent, not read";

    Root &rootB = rootOf(*bob);
    ChatView &pageB = openChat(rootB, chatId);
    ASSERT_TRUE(spinUntil([&] { return rowWithText(pageB, QStringLiteral("привет")) != nullptr; }));
    // Nothing happens on alice's side in between: the change of her row comes from bob opening the
    // chat.
    ASSERT_TRUE(spinUntil([&] {
        const FeedRow *row = rowWithText(pageA, QStringLiteral("привет"));
        return row && row->read;
    })) << "two ticks once B opened the chat";
}

TEST_F(ChatPageLive, ThePeersHeaderShowsTypingWhileTheUserTypesAndClearsAfterTheExpiry) {
    Root &rootA = rootOf(*alice);
    Root &rootB = rootOf(*bob);
    ChatView &pageA = openChat(rootA, chatId);
    ChatView &pageB = openChat(rootB, chatId);
    // Taken before any typing, so the end of the test can tell that the usual status came back and
    // not just that the typing one left.
    const QString idle = pageB.header().status();
    fieldOf(pageA).setFocus();
    typeText(fieldOf(pageA), QStringLiteral("пишу"));
    ASSERT_TRUE(spinUntil([&] {
        pageB.flush();
        return pageB.header().status() == u"печатает…";
    }));
    EXPECT_TRUE(pageB.header().statusPrimary());
    // Typing has stopped, so only the passing of time can clear the status. The default limit of
    // spinUntil() must be longer than the expiry.
    ASSERT_TRUE(spinUntil([&] {
        pageB.flush();
        return pageB.header().status() != u"печатает…";
    })) << "the indicator clears after its expiry";
    EXPECT_EQ(pageB.header().status(), idle);
}

TEST_F(ChatPageLive, OnlyWhatTheUserTypesSendsTypingNotices) {
    // Set in the model before the page exists, so the text enters the field without a single key
    // press.
    alice->chats().setDraft(chatId, QStringLiteral("черновик"));
    Root &rootA = rootOf(*alice);
    ChatView &page = openChat(rootA, chatId);
    EXPECT_EQ(fieldOf(page).toPlainText(), u"черновик") << "the draft is put back";
    page.flush();
    QTest::mouseClick(&page.composer()->sendButton(), Qt::LeftButton);
    EXPECT_EQ(fieldOf(page).toPlainText(), QString()) << "sending clears the field";
    // bob getting the message shows that the connection delivers. The pause after it gives a stray
    // typing notice time to arrive before its absence is checked.
    ASSERT_TRUE(spinUntil([&] { return textsOf(bob->chats().thread(chatId)).contains(u"черновик"); }));
    spinFor(300);
    EXPECT_FALSE(bob->chats().typingIn(chatId).has_value()) << "neither putting back nor clearing is typing";
    // The counter-check: one typed letter does produce a notice, so the silence above was not a
    // broken channel.
    typeText(fieldOf(page), QStringLiteral("а"));
    ASSERT_TRUE(spinUntil([&] { return bob->chats().typingIn(chatId).has_value(); }));
}

TEST_F(ChatPageLive, TheVisibleChatCountsNoUnreadWhileActiveAndCountsOnceInactive) {
    Root &rootB = rootOf(*bob);
    ChatView &pageB = openChat(rootB, chatId);
    // The state is set by hand, so the test does not depend on which window the desktop has made
    // active.
    rootB.providers.lifecycle().setState(Qt::ApplicationActive);
    QApplication::processEvents();
    EXPECT_EQ(bob->chats().visibleChatId(), chatId) << "the shell names the page's chat";
    (void)pageB;

    post(*alice, chatId, QStringLiteral("видно"));
    ASSERT_TRUE(spinUntil([&] { return textsOf(bob->chats().thread(chatId)).contains(u"видно"); }));
    // The message is in the thread already; a wrong unread count could still follow, so give it
    // time.
    spinFor(100);
    EXPECT_EQ(bob->chats().byId(chatId)->unread, 0) << "read while on top and active";

    // The page stays open on top, yet an inactive app names no visible chat, and so what arrives
    // from here on is unread.
    rootB.providers.lifecycle().setState(Qt::ApplicationInactive);
    QApplication::processEvents();
    EXPECT_EQ(bob->chats().visibleChatId(), std::nullopt);
    post(*alice, chatId, QStringLiteral("не видно"));
    // Exactly 1: only "не видно" counts, since "видно" was read as it came.
    ASSERT_TRUE(spinUntil([&] { return bob->chats().byId(chatId)->unread == 1; }));
}

TEST_F(ChatPageLive, ADraftLeftBehindComesBackOnReopeningWithoutBeingWrittenAgain) {
    Root &rootA = rootOf(*alice);
    ChatView &pageA = openChat(rootA, chatId);
    fieldOf(pageA).setFocus();
    typeText(fieldOf(pageA), QStringLiteral("на потом"));
    // Going home takes the page away with its text unsent; the draft must survive in the model.
    shellOf(rootA).controller().home();
    QApplication::processEvents();
    EXPECT_EQ(alice->chats().draft(chatId), u"на потом") << "the model keeps the draft";
    // Waits for the drafts to be stored before overwriting them. A write still under way would
    // otherwise replace the text set below and fail the test for the wrong reason.
    ASSERT_TRUE(spinUntil([&] { return alice->prefs().drafts().has_value(); }));

    // Written in a form of our own: a write by the page would put it back in the model's form.
    const QString stored = QStringLiteral("{ \"%1\" : \"на потом\" }").arg(chatId);
    alice->prefs().setDrafts(stored);
    ChatView &again = openChat(rootA, chatId);
    EXPECT_EQ(fieldOf(again).toPlainText(), u"на потом");
    // Time for a delayed write to happen, if putting the text back had caused one.
    spinFor(300);
    EXPECT_EQ(alice->prefs().drafts(), stored) << "putting the draft back writes nothing";
}

TEST_F(ChatPageLive, AnEditCancelledOrSavedBringsBackTheDraftFromBeforeIt) {
    Root &rootA = rootOf(*alice);
    ChatView &page = openChat(rootA, chatId);
    typeAndSend(page, QStringLiteral("первое"));
    typeAndSend(page, QStringLiteral("второе"));
    // An edit needs a message the server knows, so both ids have to be there first.
    ASSERT_TRUE(spinUntil([&] {
        return ownMessage(*alice, chatId, QStringLiteral("первое")) &&
               ownMessage(*alice, chatId, QStringLiteral("второе"));
    }));
    typeText(fieldOf(page), QStringLiteral("черновик"));

    page.composing().startEdit(ownMessage(*alice, chatId, QStringLiteral("первое")));
    page.flush();
    EXPECT_EQ(fieldOf(page).toPlainText(), u"первое");
    EXPECT_EQ(page.composer()->bannerTitle(), u"Редактирование");
    EXPECT_EQ(alice->chats().draft(chatId), u"черновик") << "the edited text never becomes the draft";
    // Brings the draft back within the call, so no flush is needed before reading the field.
    page.composing().cancelEdit();
    EXPECT_EQ(fieldOf(page).toPlainText(), u"черновик");

    page.composing().startEdit(ownMessage(*alice, chatId, QStringLiteral("первое")));
    // Starts the second edit with the first still open, when the field holds "первое". That must
    // not be taken for the draft: the text kept from before the first edit, "черновик", is what
    // has to return after saving.
    page.composing().startEdit(ownMessage(*alice, chatId, QStringLiteral("второе")));
    EXPECT_EQ(fieldOf(page).toPlainText(), u"второе");
    // With everything selected, typing replaces the old text instead of adding to it.
    fieldOf(page).selectAll();
    typeText(fieldOf(page), QStringLiteral("второе, исправленное"));
    page.flush();
    QTest::mouseClick(&page.composer()->sendButton(), Qt::LeftButton);
    EXPECT_EQ(fieldOf(page).toPlainText(), u"черновик") << "a second edit keeps the first one's draft";
    ASSERT_TRUE(spinUntil([&] {
        return ownMessage(*alice, chatId, QStringLiteral("второе, исправленное")) != nullptr;
    }));
}

TEST_F(ChatPageLive, AnOwnerCommandPostsNothingButIsSavedAsAnEdit) {
    Root &rootA = rootOf(*alice);
    ChatView &page = openChat(rootA, chatId);
    typeAndSend(page, QStringLiteral("текст"));
    ASSERT_TRUE(spinUntil([&] { return ownMessage(*alice, chatId, QStringLiteral("текст")) != nullptr; }));
    // Keeps the request for "текст" clear of the cut-off taken next, so that posts() starts from
    // 0.
    spinFor(100);
    const qint64 since = QDateTime::currentMSecsSinceEpoch();
    typeAndSend(page, QStringLiteral("/help"));
    EXPECT_EQ(fieldOf(page).toPlainText(), QString());
    spinFor(300);
    EXPECT_EQ(posts(since), 0) << "an owner command never reaches the chat";

    // The same text as before, now during an edit: it is saved as the message's new text and not
    // run as a command.
    page.composing().startEdit(ownMessage(*alice, chatId, QStringLiteral("текст")));
    fieldOf(page).selectAll();
    typeText(fieldOf(page), QStringLiteral("/help"));
    page.flush();
    QTest::mouseClick(&page.composer()->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return ownMessage(*alice, chatId, QStringLiteral("/help")) != nullptr; }));
    EXPECT_EQ(posts(since), 0) << "saved as the edit, not posted";
}

TEST_F(ChatPageLive, AGroupLeftTurnsThePageIntoItsGoneNote) {
    const qint64 group = runSync(alice->groups().create(QStringLiteral("Клуб"), {bob->me()->user}));
    ASSERT_TRUE(spinUntil([&] { return bob->chats().byId(group).has_value(); }));
    Root &rootB = rootOf(*bob);
    ChatView &page = openChat(rootB, group);
    EXPECT_EQ(page.header().title(), u"Клуб");
    // alice takes bob out, so his page learns of it from the server and not from something he did
    // himself.
    runSync(alice->groups().removeMember(group, bob->me()->user));
    ASSERT_TRUE(spinUntil([&] {
        page.flush();
        return page.gone();
    }));
    // The page object stays; it drops the composer and empties the title instead of closing.
    EXPECT_FALSE(page.composerShown());
    EXPECT_EQ(page.header().title(), QString());
}

TEST_F(ChatPageLive, ASilenceEndingBringsTheComposerBackWithNoOtherNotice) {
    const qint64 group = runSync(alice->groups().create(QStringLiteral("Тишина"), {bob->me()->user}));
    ASSERT_TRUE(spinUntil([&] { return bob->chats().byId(group).has_value(); }));
    Root &rootB = rootOf(*bob);
    ChatView &page = openChat(rootB, group);
    ASSERT_TRUE(page.composerShown());
    // Two seconds leave time to see the note and cut the connections below before the silence
    // ends, and the test still finishes soon.
    runSync(alice->groups().silence(group, idOf(*bob), QDateTime::currentMSecsSinceEpoch() + 2000));
    ASSERT_TRUE(spinUntil([&] {
        page.flush();
        return page.bottomText().startsWith(u"Вас заглушили до ");
    }));
    EXPECT_TRUE(page.silenceTimerArmed());
    // From here on nothing but the page's own timer may bring the composer back.
    for (QObject *model : std::initializer_list<QObject *>{&bob->chats(), &bob->users(), &bob->groups(), &bob->e2e(),
                                                           &rootB.providers.appearance(),
                                                           &shellOf(rootB).controller()}) {
        // Removes all connections from that model to the page, whatever the signal or slot, so a
        // chance update cannot do the timer's work.
        QObject::disconnect(model, nullptr, &page, nullptr);
    }
    // No page.flush() in this wait: the page has to notice the end by itself. The limit of 5000 ms
    // covers the rest of the silence.
    ASSERT_TRUE(spinUntil([&] { return page.composerShown(); }, 5000));
    EXPECT_EQ(page.bottomText(), QString());
}

TEST_F(ChatPageLive, ClosingThePageWhileItsWorkIsPendingChangesNothingAfterwards) {
    Root &rootB = rootOf(*bob);
    const qint64 since = QDateTime::currentMSecsSinceEpoch();
    // A pointer and not a reference, so it can be cleared once the page is gone.
    ChatView *page = &openChat(rootB, chatId);
    // Starts a call and a search and leaves at once, without running events in between, so their
    // work is still pending when the page goes.
    QTest::mouseClick(&page->header().voiceButton(), Qt::LeftButton);
    ChatViewProbe::search(*page);
    shellOf(rootB).controller().home();
    QApplication::processEvents();
    page = nullptr;
    // Lets the leftover work finish. If it still touched the page, this is where the test would
    // break.
    spinFor(500);
    EXPECT_EQ(count(log(since), QStringLiteral("POST"), QStringLiteral("/api/chats/%1/read").arg(chatId)), 0)
        << "no mark read once the page is gone";
}

} // namespace
} // namespace tazu::test
