// B's feed over a chat with A against the stand-in server: paging, a failed
// page, new messages, the jump back, quote taps, mentions, and the thread
// going away under the open feed, and a member's avatar frame beside their
// messages.

#include "feed_pointer.h"
#include "feed_world.h"

#include "app/state/chats/chats_world.h"
#include "app/state/e2e_model.h"
#include "app/state/groups_model.h"
#include "app/state/users_model.h"
#include "app/ui/chat/feed/feed_row_state.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/bottom_sheet.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/widgets/avatar.h"
#include "app/ui/widgets/bubble/message_bubble.h"
#include "app/ui/widgets/bubble/message_text.h"
#include "app/ui/widgets/haptics.h"
#include "app/ui/widgets/pictures/avatar_frame_view.h"
#include "app/ui/widgets/profile/mini_profile_card.h"
#include "app/ui/widgets/styled_name.h"
#include "e2e/e2e_engine.h"
#include "support/run_sync.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QUuid>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>

namespace tazu::test {
namespace {

// Runs two real clients against the test server: Alice sends, changes or deletes, and Bob's feed
// is watched. Commands go through runSync, which waits for the sender's side only, so a test then
// spins the event loop until Bob's models or rows show the effect. Most positions are checked in
// viewport coordinates through the feed's anchored layout, whose offset 0 is the newest message.
// The member chatId steers both the sending helpers and open(), so a test that uses a group must
// set it before calling either.
constexpr int kPage = 50;
// Three full pages and a short last one.
constexpr int kHistory = 3 * kPage + 10;

class MessageFeedLive : public ChatsWorld {
protected:
    void SetUp() override {
        ChatsWorld::SetUp();
        alice = &ready(slot(), QStringLiteral("alice_feed"));
        bob = &ready(slot(), QStringLiteral("bob_feed"));
        chatId = direct(*alice, *bob);
    }

    // The order matters: the window owns the feed, the feed uses the providers in services, and
    // services are built over Bob's client, which belongs to the world torn down last.
    void TearDown() override {
        window.reset();
        services.reset();
        ChatsWorld::TearDown();
    }

    // Sends through Alice's encryption engine, as the app would, under a fresh client id, and
    // returns the server's record; its id is what replies and deletions refer to later.
    MessageDto say(const QString &text, std::optional<qint64> reply = std::nullopt) {
        const QString clientId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QByteArray body = MessageContent::text(text, reply).toBytes();
        return runSync(alice->e2e().engine()->send(chatId, clientId, {}, body));
    }

    void history(int count) {
        for (int i = 1; i <= count; ++i) {
            // Ids are kept in sending order, so posted[0] belongs to "сообщение 1" and posted[10]
            // to "сообщение 11".
            posted.append(say(QStringLiteral("сообщение %1").arg(i)).id);
        }
    }

    // B opens the chat the way the page does, and its feed shows.
    MessageFeedView &open() {
        // The thread is opened before the feed exists. This makes the first page request, so the
        // request counts in the tests start at 1.
        runSync(bob->chats().openThread(chatId));
        services = std::make_unique<ClientServices>(*bob);
        window = std::make_unique<QWidget>();
        window->resize(420, 560);
        feed = new MessageFeedView(services->providers, delegate, chatId, window.get());
        feed->setGeometry(window->rect());
        window->show();
        QApplication::processEvents();
        // Carries out what the feed still has pending, so callers can read rows and positions
        // straight away.
        feed->flush();
        return *feed;
    }

    int pageRequests() {
        // Only B reads pages; a refused request is logged before its user is known.
        return count(log(), QStringLiteral("GET"), QStringLiteral("/api/chats/%1/messages").arg(chatId));
    }

    // One notch is 120 units of wheel angle, as Qt counts them. Positive notches go towards older
    // messages, negative ones back to the newest.
    void wheel(int notches) {
        const QPointF at(feed->viewport()->width() / 2.0, feed->viewport()->height() / 2.0);
        QWheelEvent event(at, feed->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(feed->viewport(), &event);
        QApplication::processEvents();
    }

    [[nodiscard]] bool nearTop() const {
        // The offset grows away from the newest message, so what is left to the oldest is
        // maxExtent minus offset. This holds once that distance is below kLoadOlderWithin, and
        // turns false again when a page makes the extent longer.
        return feed->anchored().offset() > feed->anchored().maxExtent() - MessageFeedView::kLoadOlderWithin;
    }

    // Scrolls up until the top is within reach.
    void approachTop() {
        for (int guard = 0; !nearTop() && guard < 500; ++guard) {
            wheel(1);
        }
        // A fatal assertion needs a function returning void, so this helper reports failure itself
        // and gives nothing back.
        ASSERT_TRUE(nearTop());
    }

    // Takes the feed out of the loading zone, so that the next approachTop() enters it anew and
    // counts as another approach.
    void leaveTop() {
        for (int guard = 0; nearTop() && guard < 100; ++guard) {
            wheel(-1);
        }
        ASSERT_FALSE(nearTop());
    }

    // Keyed by row key and not by index, so the same rows can be found again after the list has
    // changed.
    [[nodiscard]] std::map<QString, double> onScreen() const {
        std::map<QString, double> out;
        const auto [first, last] = feed->anchored().visible();
        for (int i = first; i <= last; ++i) {
            out[feed->anchored().keys()[i]] = feed->anchored().top(i);
        }
        return out;
    }

    [[nodiscard]] const FeedRow *rowWithText(const QString &text) const {
        for (const FeedRow &row : feed->rows()) {
            // A head may have no content, so that is tested before its text is read.
            if (row.head->content && row.head->content->text() == text) {
                // Points into the feed's own list, which a later derive may rebuild. Callers that
                // go on processing events copy the row or its key first.
                return &row;
            }
        }
        return nullptr;
    }

    void stepToBottom() {
        auto *animation = feed->scrollAnimation().findChild<QVariantAnimation *>();
        ASSERT_NE(animation, nullptr);
        // Sets the scroll animation to its full duration, so the end position is reached without
        // waiting in real time.
        animation->setCurrentTime(int(MessageFeedView::kToBottom.count()));
        QApplication::processEvents();
    }

    TazuClient *alice = nullptr;
    TazuClient *bob = nullptr;
    qint64 chatId = 0;
    QList<qint64> posted;
    RecordingDelegate delegate;
    std::unique_ptr<ClientServices> services;
    std::unique_ptr<QWidget> window;
    // Owned by the window and left dangling once the window is reset, so it is good only between
    // open() and TearDown().
    MessageFeedView *feed = nullptr;
};

TEST_F(MessageFeedLive, PagesOlderHistoryOncePerApproachWithoutMovingRows) {
    history(kHistory);
    open();
    ASSERT_EQ(feed->rows().size(), kPage);
    // Rows run from oldest to newest, the other way round from the indexes of the anchored layout.
    EXPECT_EQ(feed->rows().last().head->id, posted.last());
    EXPECT_TRUE(feed->loaderShown());
    EXPECT_EQ(feed->anchored().offset(), 0);
    EXPECT_EQ(pageRequests(), 1);

    // The 160 messages come as 50, 50, 50 and 10, so the loop runs for pages 2, 3 and 4, and the
    // page number equals the requests made so far. The limit of 10 stops a loader that never goes
    // away.
    for (int page = 2; feed->loaderShown() && page < 10; ++page) {
        const qsizetype before = feed->rows().size();
        approachTop();
        const auto shown = onScreen();
        ASSERT_TRUE(spinUntil([&] { return feed->rows().size() > before || !feed->loaderShown(); }));
        QApplication::processEvents();
        EXPECT_EQ(pageRequests(), page);
        for (const auto &[key, y] : shown) {
            const std::optional<int> i = feed->anchored().findIndex(key);
            // Keys that start with "#" or contain "-" must survive the page and keep their place
            // to half a pixel. Other entries on the screen are not held to this.
            if (key.startsWith(u'#') || key.contains(u'-')) {
                ASSERT_TRUE(i) << key.toStdString();
                EXPECT_NEAR(feed->anchored().top(*i), y, 0.5) << key.toStdString();
            }
        }
        // Staying near the top asks nothing more.
        wheel(1);
        EXPECT_EQ(pageRequests(), page);
    }
    EXPECT_EQ(feed->rows().size(), kHistory);
    EXPECT_FALSE(feed->loaderShown());
    EXPECT_EQ(feed->rows().first().head->id, posted.first());
}

TEST_F(MessageFeedLive, AFailedPageKeepsTheLoaderAndTheNextApproachAsksAgain) {
    history(kPage + 10);
    open();
    ASSERT_EQ(feed->rows().size(), kPage);
    // Armed after open(), so the first page is already in. It applies to one request, which lets
    // the retry through.
    control(QStringLiteral("/control/fail"), Json{{"method", "GET"},
                                                 {"path", QStringLiteral("/api/chats/%1/messages").arg(chatId).toStdString()},
                                                 {"count", 1},
                                                 {"status", 500},
                                                 {"code", "server_error"},
                                                 {"message", "Сервер недоступен"}});
    approachTop();
    // Seeing the request in the log is not enough, since the answer may still be on its way; the
    // thread must also have stopped loading.
    const bool settled = spinUntil([&] { return pageRequests() == 2 && !bob->chats().thread(chatId).loading; });
    ASSERT_TRUE(settled);
    QApplication::processEvents();
    EXPECT_EQ(feed->rows().size(), kPage);
    EXPECT_TRUE(feed->loaderShown());
    leaveTop();
    approachTop();
    ASSERT_TRUE(spinUntil([&] { return feed->rows().size() == kPage + 10; }));
    // The opening page, the refused one and the repeat. A feed that retried by itself would have
    // made more.
    EXPECT_EQ(pageRequests(), 3);
}

TEST_F(MessageFeedLive, NewMessagesShowAtTheBottomAndTheJumpReturnsThere) {
    history(kPage + 5);
    open();
    say(QStringLiteral("только что"));
    ASSERT_TRUE(spinUntil([&] { return rowWithText(QStringLiteral("только что")) != nullptr; }));
    QApplication::processEvents();
    const std::optional<QRectF> box = feed->rowBox(rowWithText(QStringLiteral("только что"))->key);
    ASSERT_TRUE(box);
    // With the offset at 0, the newest row ends kBottomGap above the lower edge, so the new
    // message has pushed the older ones up.
    EXPECT_NEAR(box->bottom(), feed->viewport()->height() - AnchoredLayout::kBottomGap, 0.5);

    EXPECT_FALSE(feed->showJump());
    while (feed->anchored().offset() <= MessageFeedView::kJumpBeyond) {
        wheel(1);
    }
    EXPECT_TRUE(feed->showJump());
    // Several notches were turned, but the delegate heard one change; it is told when the state
    // flips, not on each scroll.
    EXPECT_EQ(delegate.jumps, QList<bool>{true});
    feed->toBottom();
    // toBottom() starts an animation here and does not move at once, so the offset is still above
    // 0 until the animation is stepped.
    EXPECT_GT(feed->anchored().offset(), 0);
    stepToBottom();
    EXPECT_EQ(feed->anchored().offset(), 0);
    EXPECT_FALSE(feed->showJump());
    EXPECT_EQ(delegate.jumps, (QList<bool>{true, false}));
}

TEST_F(MessageFeedLive, AQuoteTapAnchorsTheRepliedMessageAndTheJumpLeavesIt) {
    history(kPage);
    // The eleventh message. The history is exactly one page, so the target is already loaded and
    // the tap needs no paging.
    const qint64 target = posted[10];
    open();
    say(QStringLiteral("ответ на старое"), target);
    ASSERT_TRUE(spinUntil([&] { return rowWithText(QStringLiteral("ответ на старое")) != nullptr; }));
    QApplication::processEvents();
    settleEntrance(*feed, rowWithText(QStringLiteral("ответ на старое"))->key);
    // Copied by value, because the click below makes the feed derive again and a pointer into the
    // old rows would not survive it.
    const FeedRow reply = *rowWithText(QStringLiteral("ответ на старое"));
    ASSERT_TRUE(reply.replyTo);
    // A member of a direct chat may reply to it; the page's composer gets it.
    EXPECT_TRUE(feed->reply(reply.key));
    EXPECT_EQ(delegate.calls, QStringList{"reply:" + QString::number(reply.head->id)});
    FeedRowState *state = feed->rowState(reply.key);
    ASSERT_NE(state, nullptr);
    // The sum goes from viewport to row, from row to bubble and from bubble to quote, which gives
    // the viewport point that the mouse event needs.
    const QPointF quote = feed->rowBox(reply.key)->topLeft() + state->bubbleOrigin() +
                          state->bubble()->layout().quote.center();
    QTest::mouseClick(feed->viewport(), Qt::LeftButton, {}, quote.toPoint());
    QApplication::processEvents();

    const QString key = rowKey(*reply.replyTo);
    EXPECT_EQ(feed->jumpKey(), key);
    EXPECT_EQ(feed->highlightId(), target);
    EXPECT_TRUE(feed->showJump());
    const std::optional<QRectF> box = feed->rowBox(key);
    ASSERT_TRUE(box);
    // The anchored row's lower edge sits at half the viewport's height, so there is room below it
    // for the messages that follow.
    EXPECT_NEAR(box->bottom(), feed->viewport()->height() / 2.0, 0.5);
    int tinted = 0;
    for (const FeedRow &row : feed->rows()) {
        tinted += row.highlighted ? 1 : 0;
        EXPECT_EQ(row.highlighted, row.key == key);
    }
    EXPECT_EQ(tinted, 1);

    // From an anchor the way back is immediate: unlike the plain jump to the bottom, no animation
    // has to be stepped before the offset is 0.
    feed->toBottom();
    QApplication::processEvents();
    EXPECT_FALSE(feed->jumpKey());
    EXPECT_FALSE(feed->showJump());
    EXPECT_EQ(feed->anchored().offset(), 0);
    EXPECT_EQ(feed->anchored().anchor(), 0);
    for (const FeedRow &row : feed->rows()) {
        EXPECT_FALSE(row.highlighted);
    }
}

TEST_F(MessageFeedLive, AMentionOfSomeoneKnownFromAnotherChatOpensTheMiniProfile) {
    TazuClient &carol = ready(slot(), QStringLiteral("carol_feed"));
    // Carol is not in the chat with Alice. Her direct chat with Bob is what puts her among his
    // known users, and the mention is resolved from there.
    direct(*bob, carol);
    ASSERT_TRUE(spinUntil([&] { return bob->users().cached(idOf(carol)).has_value(); }));
    open();
    say(QStringLiteral("спроси @carol_feed"));
    ASSERT_TRUE(spinUntil([&] { return rowWithText(QStringLiteral("спроси @carol_feed")) != nullptr; }));
    QApplication::processEvents();
    const QString key = rowWithText(QStringLiteral("спроси @carol_feed"))->key;
    settleEntrance(*feed, key);
    FeedRowState *state = feed->rowState(key);
    ASSERT_TRUE(state && state->bubble() && state->bubble()->text());
    const BubbleLayout &layout = state->bubble()->layout();
    // Finds a point on the mention.
    std::optional<QPointF> on;
    // Probes along the middle of the text in steps of 2 px until a mention answers. This works
    // because the short message fits on one line.
    for (double x = 0; x < layout.text.width() && !on; x += 2) {
        const QPointF p(x, layout.text.height() / 2);
        if (const auto region = state->bubble()->text()->regionAt(p); region && region->kind == MessageText::RegionKind::mention) {
            on = p;
        }
    }
    ASSERT_TRUE(on);
    // The found point is relative to the text, so the text's place in the bubble is added to the
    // row's and the bubble's origins.
    const QPoint point = (feed->rowBox(key)->topLeft() + state->bubbleOrigin() + layout.text.topLeft() + *on).toPoint();
    QTest::mouseClick(feed->viewport(), Qt::LeftButton, {}, point);
    QApplication::processEvents();
    QWidget *host = feed->window();
    MiniProfileCard *card = nullptr;
    // The card may exist before it is shown, so the wait covers both.
    ASSERT_TRUE(spinUntil([&] {
        card = host->findChild<MiniProfileCard *>();
        return card != nullptr && card->isVisible();
    }));
    EXPECT_EQ(card->fields().user.id, idOf(carol));
    // The window is narrower than 820 px: the card comes up in a bottom sheet.
    BottomSheet *sheet = host->findChild<BottomSheet *>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isAncestorOf(card));
    auto *name = card->findChild<StyledNameView *>(QStringLiteral("miniProfileName"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), carol.me()->user.displayName);
}

TEST_F(MessageFeedLive, TheAccountClearedUnderTheFeedShowsNothingThenTheNewThread) {
    history(5);
    open();
    ASSERT_EQ(feed->rows().size(), 5);
    bob->chats().clear();
    QApplication::processEvents();
    EXPECT_TRUE(feed->rows().isEmpty());
    // repaint() paints at once, so a feed still holding on to the cleared thread would fail right
    // here and not at some later frame.
    feed->viewport()->repaint();
    // The chat list has to be back before the thread can be opened. The same feed widget then has
    // to pick up the new thread object by its chat id.
    runSync(bob->chats().load());
    runSync(bob->chats().openThread(chatId));
    ASSERT_TRUE(spinUntil([&] { return feed->rows().size() == 5; }));
    feed->viewport()->repaint();
}

TEST_F(MessageFeedLive, RemovedFromTheGroupTheFeedShowsNothing) {
    const std::optional<UserPublic> bobUser = alice->users().cached(idOf(*bob));
    ASSERT_TRUE(bobUser);
    // Replaces the direct chat set up by the fixture, so history() and open() below work on the
    // group.
    chatId = runSync(alice->groups().create(QStringLiteral("Клуб"), {*bobUser}));
    ASSERT_TRUE(spinUntil([&] { return bob->chats().byId(chatId).has_value(); }));
    history(3);
    open();
    // A lower bound, so extra entries in the group's history do not matter.
    ASSERT_TRUE(spinUntil([&] { return feed->rows().size() >= 3; }));
    runSync(alice->groups().removeMember(chatId, *bobUser));
    // removeMember() ends when Alice has her answer; Bob learns of it separately, so his chat list
    // is what the test waits for.
    ASSERT_TRUE(spinUntil([&] { return !bob->chats().byId(chatId); }));
    QApplication::processEvents();
    EXPECT_TRUE(feed->rows().isEmpty());
    feed->viewport()->repaint();
}

TEST_F(MessageFeedLive, AMembersFrameShowsBesideTheirMessagesInTheStylesColour) {
    const std::optional<UserPublic> bobUser = alice->users().cached(idOf(*bob));
    ASSERT_TRUE(bobUser);
    ProfileStyle plain;
    // A frame with no colours, so the frame's colour has to come from the theme's primary colour
    // in the first check.
    plain.frame = QStringLiteral("cat");
    runSync(alice->setProfileStyle(plain));
    chatId = runSync(alice->groups().create(QStringLiteral("Клуб"), {*bobUser}));
    ASSERT_TRUE(spinUntil([&] { return bob->chats().byId(chatId).has_value(); }));
    history(2);
    // Waits before opening the feed, so the first check cannot run against an Alice whose style
    // Bob does not know yet.
    ASSERT_TRUE(spinUntil([&] {
        const std::optional<UserPublic> user = bob->users().cached(idOf(*alice));
        return user && user->style && user->style->frame == QStringLiteral("cat");
    })) << "the style reaches bob";
    open();
    // Collects the frames anew on each call, since avatars may be rebuilt when the style changes.
    // Avatars whose content is something else are passed over.
    const auto framesOfAlice = [&] {
        QList<AvatarFrameView *> frames;
        for (Avatar *avatar : feed->findChildren<Avatar *>()) {
            if (auto *frame = qobject_cast<AvatarFrameView *>(avatar->content())) {
                frames.append(frame);
            }
        }
        return frames;
    };
    ASSERT_TRUE(spinUntil([&] { return !framesOfAlice().isEmpty(); })) << "the avatar column shows the frame";
    for (AvatarFrameView *frame : framesOfAlice()) {
        EXPECT_EQ(frame->frame(), AvatarFrame::Kind::cat);
        EXPECT_EQ(frame->colour(), QColor::fromRgba(ThemeManager::of(frame).scheme.primary));
    }

    ProfileStyle green = plain;
    // The first colour, 0x00C853, splits into red 0x00, green 0xC8 and blue 0x53, as compared
    // below; the second differs from it, so a mix-up would show.
    green.colors = {0x00C853, 0x102030};
    runSync(alice->setProfileStyle(green));
    ASSERT_TRUE(spinUntil([&] {
        const QList<AvatarFrameView *> frames = framesOfAlice();
        // all_of is true for an empty range, so without the first condition a moment with no
        // avatars would end the wait.
        return !frames.isEmpty() && std::all_of(frames.begin(), frames.end(), [](AvatarFrameView *frame) {
            return frame->colour() == QColor(0x00, 0xC8, 0x53);
        });
    })) << "the frame takes the style's first background colour";
}

} // namespace
} // namespace tazu::test

namespace tazu::test {
namespace {

TEST_F(MessageFeedLive, AMessageDeletedByItsSenderBreaksUpAndGoesWithIt) {
    history(3);
    open();
    const FeedRow *row = rowWithText(QStringLiteral("сообщение 2"));
    ASSERT_NE(row, nullptr);
    const QString key = row->key;
    // Taken while the row still stands at full height, because the row may shrink once it starts
    // to vanish.
    const double full = feed->anchored().height(*feed->anchored().findIndex(key));
    // Made by hand with the chat, id and sender of the real message; posted[1] is the second
    // message sent.
    auto gone = std::make_shared<ChatMessage>(chatId, QString(), 0, posted[1], idOf(*alice),
                                              MessageContent::text(QStringLiteral("сообщение 2")));
    runSync(alice->chats().deleteMessage(gone));
    ASSERT_TRUE(spinUntil([&] {
        const RowMotion *motion = feed->rowMotion(key);
        return motion && motion->vanish && motion->vanish->started();
    }));
    const RowMotion *motion = feed->rowMotion(key);
    ASSERT_TRUE(motion->vanish->captured());
    // The expected count comes from a Dust of the viewport's width and the height saved above, so
    // the row must have been captured whole, before it began to close.
    EXPECT_EQ(motion->vanish->dust()->count, Dust(QSizeF(feed->viewport()->width(), full)).count);
    // The model drops the message after its own delay, and the row with it;
    // its motion and place go at the layout pass that follows.
    ASSERT_TRUE(spinUntil([&] { return rowWithText(QStringLiteral("сообщение 2")) == nullptr; }));
    EXPECT_TRUE(spinUntil([&] { return feed->rowMotion(key) == nullptr && !feed->anchored().findIndex(key); }))
        << "the row's motion and place outlive it";
}

TEST_F(MessageFeedLive, AFingerSwipesARowToAReplyWhileTheMouseSelectsAndVerticalDragsScroll) {
    history(30);
    open();
    int ticks = 0;
    // The sink refers to a local counter, so it is taken out again further down, before the test
    // ends.
    Haptics::setSink([&ticks](HapticKind kind) { ticks += kind == HapticKind::light ? 1 : 0; });
    const FeedRow row = *rowWithText(QStringLiteral("сообщение 30"));
    FeedRowState *state = feed->rowState(row.key);
    ASSERT_TRUE(state && state->bubble());
    const QRectF box = *feed->rowBox(row.key);
    // Starts 40 px inside the right edge, which leaves room for a swipe to the left.
    QPoint at = QPointF(box.right() - 40, box.center().y()).toPoint();
    QTest::touchEvent(feed->viewport(), touchScreen()).press(0, at);
    // Seven moves of 10 px add up to 70, and the row follows the finger one to one, hence the
    // offset of -70.
    for (int step = 0; step < 7; ++step) {
        at.rx() -= 10;
        QTest::touchEvent(feed->viewport(), touchScreen()).move(0, at);
    }
    const RowMotion *motion = feed->rowMotion(row.key);
    ASSERT_TRUE(motion && motion->swipe);
    EXPECT_DOUBLE_EQ(motion->swipe->offset(), -70);
    QTest::touchEvent(feed->viewport(), touchScreen()).release(0, at);
    // The reply is sent on release, and the whole gesture gave a single light tick, however many
    // moves came before.
    EXPECT_EQ(delegate.calls, QStringList{"reply:" + QString::number(row.head->id)});
    EXPECT_EQ(ticks, 1);
    // Plays the row's way back to its end, so the mouse part below starts from an offset of 0.
    stepTo(motion->swipe->back(), SwipeToReply::kBack);
    EXPECT_EQ(motion->swipe->offset(), 0);
    Haptics::setSink({});

    // The mouse selects the row's text and never moves it.
    selectText(*feed, row.key);
    EXPECT_TRUE(feed->selection());
    EXPECT_EQ(motion->swipe->offset(), 0);

    // A finger dragged mostly down scrolls towards older messages.
    const double before = feed->anchored().offset();
    at = QPoint(feed->viewport()->width() / 2, 100);
    QTest::touchEvent(feed->viewport(), touchScreen()).press(0, at);
    // 10 px across and 150 down: the larger part decides, so the feed scrolls by the full 150 and
    // the row is not swiped.
    QTest::touchEvent(feed->viewport(), touchScreen()).move(0, at + QPoint(10, 150));
    QTest::touchEvent(feed->viewport(), touchScreen()).release(0, at + QPoint(10, 150));
    EXPECT_NEAR(feed->anchored().offset(), before + 150, 0.5);
    // Still the one reply from the swipe; neither the selection nor the scroll added a call.
    EXPECT_EQ(delegate.calls.size(), 1);
}

} // namespace
} // namespace tazu::test
