// Reactions on A's feed against the stand-in server with B as the peer,
// and the composer's emoji panel sending its typing notice.

#include "feed_world.h"

#include "app/state/chats/chats_world.h"
#include "app/data/message_content.h"
#include "app/state/e2e_model.h"
#include "app/ui/chat/composer/emoji_panel.h"
#include "app/ui/chat/feed/feed_row_state.h"
#include "app/ui/kit/animation.h"
#include "app/ui/widgets/bubble/message_bubble.h"
#include "app/ui/widgets/bubble/reaction_tint.h"
#include "app/ui/widgets/bubble/reactions_row.h"
#include "app/ui/widgets/emoji/emoji_picker.h"
#include "e2e/e2e_engine.h"
#include "support/run_sync.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QUuid>
#include <QVariantAnimation>

namespace tazu::test {
namespace {

const QString kThumb = QStringLiteral("👍");
const QString kFire = QStringLiteral("🔥");

// Two clients share one direct chat, and only A's side is drawn. B acts through its model alone,
// so what B does reaches A's bubble by way of the server.
class ReactionsLive : public ChatsWorld {
protected:
    void SetUp() override {
        ChatsWorld::SetUp();
        alice = &ready(slot(), QStringLiteral("alice_react"));
        bob = &ready(slot(), QStringLiteral("bob_react"));
        chatId = direct(*alice, *bob);
    }

    // The window goes first because the feed inside it draws from the services' providers. The
    // services go next, since they were built on A's client, and the base closes the world last.
    void TearDown() override {
        window.reset();
        services.reset();
        ChatsWorld::TearDown();
    }

    // A's message, and the feed of A's page over the chat.
    void openWithMessage() {
        const QString clientId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // The returned id is kept because both clients find their own copy of the message by it.
        messageId = runSync(alice->e2e().engine()->send(chatId, clientId, {},
                                                        MessageContent::text(QStringLiteral("ставьте реакции")).toBytes()))
                        .id;
        runSync(alice->chats().openThread(chatId));
        runSync(bob->chats().openThread(chatId));
        // B reacts with its own copy of the message, so the tests must not go on until B's thread
        // holds one.
        ASSERT_TRUE(spinUntil([&] { return messageOf(*bob) != nullptr; }));
        services = std::make_unique<ClientServices>(*alice);
        window = std::make_unique<QWidget>();
        window->resize(420, 560);
        // The window is the feed's parent and deletes it, so this plain pointer is good only until
        // the window is reset.
        feed = new MessageFeedView(services->providers, delegate, chatId, window.get());
        feed->setGeometry(window->rect());
        window->show();
        QApplication::processEvents();
        feed->flush();
    }

    // Looks the message up afresh on each call, so a caller gets the one the thread holds now. It
    // returns null while the message has not arrived, which is what openWithMessage polls for.
    ChatThread::Message messageOf(TazuClient &client) {
        for (const ChatThread::Message &m : client.chats().thread(chatId).messages) {
            if (m->id == messageId) {
                return m;
            }
        }
        return nullptr;
    }

    // The chips A's bubble shows now: emoji, count and mine.
    QList<std::tuple<QString, qsizetype, bool>> chips() {
        // Events and the flush come before the reading, so each poll by spinUntil also moves the
        // feed forward. The list is empty both when the bubble has no reactions and when the row
        // or its bubble is not there.
        QApplication::processEvents();
        feed->flush();
        QList<std::tuple<QString, qsizetype, bool>> out;
        const ChatThread::Message m = messageOf(*alice);
        FeedRowState *state = m ? feed->rowState(rowKey(*m)) : nullptr;
        if (state && state->bubble() && state->bubble()->reactions()) {
            for (const ReactionsRow::Chip &chip : state->bubble()->reactions()->chips()) {
                out.append({chip.emoji, chip.users.size(), chip.mine});
            }
        }
        return out;
    }

    TazuClient *alice = nullptr;
    TazuClient *bob = nullptr;
    qint64 chatId = 0;
    qint64 messageId = 0;
    RecordingDelegate delegate;
    std::unique_ptr<ClientServices> services;
    std::unique_ptr<QWidget> window;
    MessageFeedView *feed = nullptr;
};

using Chips = QList<std::tuple<QString, qsizetype, bool>>;

TEST_F(ReactionsLive, APeersReactionShowsAsAChipAndMineIsHighlighted) {
    openWithMessage();
    EXPECT_TRUE(chips().isEmpty());

    runSync(bob->chats().react(messageOf(*bob), kThumb));
    // B's reaction travels through the server, so it is polled for. The last field is false
    // because A has not reacted yet.
    ASSERT_TRUE(spinUntil([&] { return chips() == Chips{{kThumb, 1, false}}; })) << "B's chip on A's bubble";
    // Painted while the chip is not yet mine, so the repaint after A's own reaction meets a change
    // from false to true.
    feed->viewport()->repaint();

    runSync(alice->chats().react(messageOf(*alice), kThumb));
    // There is no polling here: A's own reaction has to be in A's thread by the time react
    // finishes. B and A make two users on one chip.
    EXPECT_EQ(chips(), (Chips{{kThumb, 2, true}}));
    // The chip turns to my colours over 200 ms, the change kept by the row's key.
    feed->viewport()->repaint();
    ReactionTint *tint = feed->reactionTint(rowKey(*messageOf(*alice)));
    ASSERT_NE(tint, nullptr);
    Animation *change = tint->animation(kThumb);
    ASSERT_NE(change, nullptr);
    EXPECT_TRUE(change->isRunning());
    // The running time is read from the QVariantAnimation that the Animation holds as a child.
    EXPECT_EQ(change->findChild<QVariantAnimation *>()->duration(), ReactionTint::kChangeMs);

    // A tap on the chip goes to the page, which reacts.
    const ChatThread::Message m = messageOf(*alice);
    FeedRowState *state = feed->rowState(rowKey(*m));
    ASSERT_TRUE(state && state->bubble() && state->bubble()->reactions());
    // The click point is summed from the outside in: the row in the viewport, the bubble in the
    // row, the reactions area in the bubble, then the middle of the first chip.
    const QPointF chip = feed->rowBox(rowKey(*m))->topLeft() + state->bubbleOrigin() +
                         state->bubble()->layout().reactions.topLeft() +
                         state->bubble()->reactions()->chips()[0].rect.center();
    QTest::mouseClick(feed->viewport(), Qt::LeftButton, {}, chip.toPoint());
    // The delegate only records the call, so the tap changes no reaction and the chip still counts
    // two users below.
    EXPECT_EQ(delegate.calls, QStringList{"react:" + QString::number(m->id) + kThumb});

    // Reacting again with the same emoji takes the reaction back: the count goes from 2 to 1, and
    // the chip stays mine.
    runSync(bob->chats().react(messageOf(*bob), kThumb));
    ASSERT_TRUE(spinUntil([&] { return chips() == Chips{{kThumb, 1, true}}; })) << "B's removal";
    // With B's thumb gone, another emoji from B makes a second chip after A's.
    runSync(bob->chats().react(messageOf(*bob), kFire));
    ASSERT_TRUE(spinUntil([&] { return chips() == (Chips{{kThumb, 1, true}, {kFire, 1, false}}); }));
}

TEST_F(ReactionsLive, TheEmojiPanelEditsTheFieldAndSendsOneTypingNotice) {
    services = std::make_unique<ClientServices>(*alice);
    window = std::make_unique<QWidget>();
    window->resize(420, 560);
    auto *field = new QPlainTextEdit(window.get());
    field->setPlainText(QStringLiteral("ab"));
    QTextCursor cursor = field->textCursor();
    // The caret stands between the two letters, so a pick has to give "a👍b"; an emoji added at the
    // end would give "ab👍".
    cursor.setPosition(1);
    field->setTextCursor(cursor);
    int changes = 0;
    auto *panel = new EmojiPanel(
        *field,
        [&] {
            ++changes;
            alice->chats().sendTyping(chatId);
        },
        alice->prefs(), window.get());
    panel->setGeometry(0, 100, 420, panel->height());
    window->show();
    // The font check runs out before the test ends.
    ASSERT_TRUE(QTest::qWaitFor([panel] { return panel->picker().isReady(); }, 60000));
    EXPECT_EQ(panel->height(), 280);
    EXPECT_TRUE(panel->picker().config().backspace);

    panel->picker().pick(kThumb);
    EXPECT_EQ(field->toPlainText(), QStringLiteral("a👍b"));
    EXPECT_EQ(changes, 1);
    // Counts the typing frames in the server's whole log, where "in" marks the direction counted.
    // An entry without one of the two keys falls back to an empty string and is not counted.
    const auto typingFrames = [&] {
        int n = 0;
        const Response reply = http().control(QStringLiteral("GET"), QStringLiteral("/control/frames/log?since=0"));
        for (const Json &entry : reply.body.value("entries", Json::array())) {
            n += entry.value("dir", std::string()) == "in" && entry.value("t", std::string()) == "typing";
        }
        return n;
    };
    // Polled because the frame reaches the log some time after the callback has run.
    ASSERT_TRUE(spinUntil([&] { return typingFrames() == 1; })) << "one typing frame";

    // One backspace removes the whole emoji, though it takes two UTF-16 units in the field. It
    // also counts as a change, so the callback runs a second time.
    panel->picker().backspace();
    EXPECT_EQ(field->toPlainText(), QStringLiteral("ab"));
    EXPECT_EQ(changes, 2);
}

} // namespace
} // namespace tazu::test
