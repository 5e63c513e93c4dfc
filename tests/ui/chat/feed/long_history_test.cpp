// A history of 10,000 messages made in memory: the feed lays out only what
// the screen shows and keeps row state near the screen only.

#include "feed_world.h"


#include <QApplication>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

// Opens a feed over a very long generated history and scrolls it from end to end, checking the
// feed's own counters on the way. Opening must make a small number of layouts, although a row
// exists for each message. At each stop, the row states are held to the visible range plus a
// margin on both sides, and live rows to the visible range alone.
constexpr qint64 kLongChat = 5;
constexpr int kMessages = 10000;
constexpr int kMaxOpeningLayouts = 80;

class LongHistory : public ::testing::Test {
protected:
    LongHistory() {
        ChatDto chat;
        chat.id = kLongChat;
        chat.kind = QStringLiteral("group");
        QList<ChatThread::Message> messages;
        const qint64 start = QDateTime(QDate(2026, 1, 1), QTime(9, 0)).toMSecsSinceEpoch();
        for (int i = 1; i <= kMessages; ++i) {
            // Bodies repeat one to seven times, so row heights differ and cannot be taken as
            // uniform. Message 8, for example, has its text twice and sender 10.
            const QString body = QStringLiteral("сообщение %1 ").arg(i).repeated(1 + i % 7);
            messages.append(std::make_shared<ChatMessage>(kLongChat, QString(), start + i * 97 * 1000, i,
                                                                  2 + i % 20, MessageContent::text(body)));
        }
        offline.chat(chat, messages);
    }

    OfflineClient offline;
    RecordingDelegate delegate;
};

TEST_F(LongHistory, OpeningLaysOutOnlyTheScreenAndScrollingKeepsStateBounded) {
    QWidget window;
    window.resize(600, 800);
    auto *feed = new MessageFeedView(offline.providers, delegate, kLongChat, &window);
    feed->setGeometry(window.rect());
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(feed->rows().size(), kMessages);
    // The lower limit shows that the screen really was laid out; with the upper one alone, a feed
    // that drew nothing would pass.
    EXPECT_GT(feed->layoutsMade(), 5);
    EXPECT_LE(feed->layoutsMade(), kMaxOpeningLayouts);

    QScrollBar *bar = feed->verticalScrollBar();
    qsizetype most = 0;
    // From the newest to the oldest, a screen at a time.
    for (int guard = 0; bar->value() > 0 && guard < 20000; ++guard) {
        bar->setValue(bar->value() - 700);
        const auto [first, last] = feed->anchored().visible();
        ASSERT_LE(first, last);
        // Both ends are included, so rows 4 to 15 count as 12, plus kKeptAround on each side.
        const qsizetype bound = (last - first + 1) + 2 * MessageFeedView::kKeptAround;
        ASSERT_LE(feed->rowStates(), bound);
        ASSERT_LE(feed->liveRows(), last - first + 1);
        most = std::max(most, feed->rowStates());
    }
    EXPECT_EQ(bar->value(), 0);
    // Indexes count from the newest message, so the oldest, at the top of the scroll range, has
    // the last index.
    EXPECT_EQ(feed->anchored().visible().second, kMessages - 1);
    EXPECT_GT(most, 0);
}

} // namespace
} // namespace tazu::test
