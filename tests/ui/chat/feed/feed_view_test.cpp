// The feed as a widget over a history in memory: coalesced derives, keys,
// focus, one selection at a time, and what screen readers get.

#include "feed_pointer.h"
#include "feed_world.h"

#include "app/ui/chat/feed/feed_row_state.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/linear_progress.h"
#include "app/ui/widgets/bubble/upload_progress_view.h"
#include "app/ui/widgets/bubble/message_bubble.h"
#include "app/ui/widgets/bubble/message_text.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

// Drives a feed widget over three messages held in memory, with a delegate that writes down what
// the feed asks of its page. Tests change the thread or its messages directly, emit the chats
// model's changed signal and let the event loop run; the feed derives its rows in that turn of the
// loop. After that they read the result from the feed's row states, motions, boxes and child
// widgets. Nothing changed in a message shows in the feed until both the signal and the event
// processing have happened.
constexpr qint64 kChat = 3;

class FeedView : public ::testing::Test {
protected:
    FeedView() {
        ChatDto chat;
        chat.id = kChat;
        chat.kind = QStringLiteral("group");
        const qint64 start = QDateTime(QDate(2026, 2, 2), QTime(10, 0)).toMSecsSinceEpoch();
        offline.chat(chat, {
                               text(1, start, "первое сообщение, довольно длинное для выделения"),
                               text(2, start + 60'000, "второе: ||тайна|| и всё"),
                               text(3, start + 120'000, "третье сообщение, тоже длинное для выделения"),
                           });
        window.resize(480, 600);
        feed = new MessageFeedView(offline.providers, delegate, kChat, &window);
        feed->setGeometry(window.rect());
        window.show();
        QApplication::processEvents();
    }

    // The messages share sender 5 and have an empty client id, so their rows are found by server
    // id, as "#1" to "#3".
    static ChatThread::Message text(qint64 id, qint64 at, const char *body) {
        return std::make_shared<ChatMessage>(kChat, QString(), at, id, 5, MessageContent::text(QString::fromUtf8(body)));
    }

    OfflineClient offline;
    RecordingDelegate delegate;
    // Declared after the client and the delegate, so it is destroyed before them and takes its
    // child, the feed, along while both still exist.
    QWidget window;
    MessageFeedView *feed = nullptr;
};

TEST_F(FeedView, ModelNotificationsOfOneTurnDeriveOnce) {
    // The constructor's own derives are already counted, so the test compares with this number and
    // not with zero.
    const int before = feed->derives();
    // The five signals go out before the event loop runs again. Deriving on each one would add 5
    // to the count; putting the work off to the next turn adds 1.
    for (int i = 0; i < 5; ++i) {
        emit offline.client.chats().changed();
    }
    QApplication::processEvents();
    EXPECT_EQ(feed->derives(), before + 1);
}

TEST_F(FeedView, NoReplyWithoutTheRightToSend) {
    // Offline, nothing can be sent.
    EXPECT_FALSE(feed->reply("#1"));
    // The history ends at id 3, so this key has no row; an unknown key is refused in the same way
    // as a known one.
    EXPECT_FALSE(feed->reply("#404"));
    EXPECT_TRUE(delegate.calls.isEmpty());
}

TEST_F(FeedView, TakesFocusByClickOnlyAndHandsKeysToThePage) {
    EXPECT_EQ(feed->focusPolicy(), Qt::ClickFocus);
    QTest::mouseClick(feed->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(feed->hasFocus());
    // The keys go to the feed itself, and the recorder appends the text of each event it is
    // handed, so the string also proves their order.
    QTest::keyClicks(feed, QStringLiteral("ok"));
    EXPECT_EQ(delegate.keys, "ok");
}

TEST_F(FeedView, OneSelectionAtATime) {
    selectText(*feed, "#1");
    ASSERT_TRUE(feed->selection());
    EXPECT_EQ(feed->selection()->message->id, 1);
    selectText(*feed, "#3");
    ASSERT_TRUE(feed->selection());
    EXPECT_EQ(feed->selection()->message->id, 3);
    // The feed's record of the selection and the text's own highlight are separate; the older row
    // has to lose its highlight as well.
    EXPECT_TRUE(feed->rowState("#1")->bubble()->text()->selectedText().isEmpty());
    // A click beside every row clears it.
    QTest::mouseClick(feed->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(feed->selection());
    EXPECT_TRUE(feed->rowState("#3")->bubble()->text()->selectedText().isEmpty());
}

TEST_F(FeedView, ScreenReadersReadEachRowWithHiddenPartsNamed) {
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(feed);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    ASSERT_EQ(list->childCount(), 3);
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), "первое сообщение, довольно длинное для выделения");
    // The name carries the hint in place of the word between the bars, so a screen reader does not
    // give the hidden text away.
    EXPECT_EQ(list->child(1)->text(QAccessible::Name), "второе: " + MessageText::hiddenHint() + " и всё");
    // Index and parent must agree in both directions, since assistive tools walk the tree down and
    // up again.
    EXPECT_EQ(list->indexOfChild(list->child(2)), 2);
    EXPECT_EQ(list->child(2)->parent(), list);
}

TEST_F(FeedView, TheUploadBandFollowsThePhaseWhileTheShareStandsStill) {
    // A file being sent, its preparation just done.
    auto sending = std::make_shared<ChatMessage>(kChat, QStringLiteral("local-band"), QDateTime::currentMSecsSinceEpoch(),
                                                 0, 5, std::nullopt, false, std::nullopt, MsgStatus::sending);
    MediaRef ref;
    ref.size = 4096;
    ref.name = QStringLiteral("отчёт.bin");
    sending->content = MessageContent(QStringLiteral("file"), {}, std::nullopt, Json{{"media", ref.toJson()}});
    sending->bytes = QByteArray(4096, 'x');
    // The overall share stays at 0.1 for the whole test. Only the upload record changes, so a feed
    // that compared shares alone would miss the new phase.
    sending->progress = 0.1;
    sending->upload = UploadProgress{UploadPhase::encrypting, 4096, 4096};
    offline.client.chats().sharedThread(kChat)->messages.append(sending);
    emit offline.client.chats().changed();
    QApplication::processEvents();
    settleEntrance(*feed, QStringLiteral("local-band"));
    QApplication::processEvents();
    // Looks the view up again on each call, so no pointer is kept across a derive that might
    // replace the row's widgets.
    const auto band = [&]() -> UploadProgressView & {
        auto *view = feed->findChild<UploadProgressView *>();
        EXPECT_NE(view, nullptr);
        return *view;
    };
    EXPECT_EQ(band().progress().phase, UploadPhase::encrypting);
    // The bar shows the share of the current phase, 4096 of 4096, and not the overall 0.1.
    EXPECT_EQ(band().bar().value(), 1.0);

    // Sending begins at the same overall share.
    sending->upload = UploadProgress{UploadPhase::uploading, 0, 4124};
    emit offline.client.chats().changed();
    QApplication::processEvents();
    EXPECT_EQ(band().progress().phase, UploadPhase::uploading);
    EXPECT_TRUE(band().labelLines().constFirst().startsWith(u"Отправлено 0 Б")) << band().labelLines().join(u' ').toStdString();
    // The new phase starts from its own count, 0 of 4124, so the full bar drops back to empty.
    EXPECT_EQ(band().bar().value(), 0.0);
}

TEST_F(FeedView, TheDesktopsReducedMotionReachesShownRowsAtOnce) {
    // Motion has to be on before the message arrives, or there would be no running entrance to
    // interrupt.
    Animation::setReducedMotion(false);
    const qint64 at = QDateTime(QDate(2026, 2, 2), QTime(10, 5)).toMSecsSinceEpoch();
    offline.client.chats().sharedThread(kChat)->messages.append(text(4, at, "новое сообщение"));
    emit offline.client.chats().changed();
    QApplication::processEvents();
    const RowMotion *entering = feed->rowMotion("#4");
    ASSERT_TRUE(entering && entering->appear && entering->appear->running()) << "the new row enters moving";

    // The desktop asks for less motion while the row still moves.
    Animation::setReducedMotion(true);
    QApplication::processEvents();
    // Asked for again because the feed may have dropped the motion altogether; a null result
    // counts as standing still.
    const RowMotion *after = feed->rowMotion("#4");
    EXPECT_FALSE(after && after->appear && after->appear->running()) << "the row stands where it stays at once";
    ASSERT_TRUE(feed->rowBox("#4"));
    // The box must have the row's full laid-out height, not the part it had reached when the
    // entrance was cut short.
    EXPECT_DOUBLE_EQ(feed->rowBox("#4")->height(), feed->rowState("#4")->layout(feed->viewport()->width()));
    Animation::setReducedMotion(false);
}

} // namespace
} // namespace tazu::test
