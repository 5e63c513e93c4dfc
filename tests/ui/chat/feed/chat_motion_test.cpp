// Row motion: the particles of a break-up, its capture and its fallbacks,
// the stepped entrance, and both as the feed plays them over a history in
// memory.

#include "feed_world.h"

#include "app/look/appearance.h"
#include "app/ui/chat/feed/dust.h"
#include "app/ui/chat/feed/feed_row_state.h"
#include "app/ui/chat/feed/message_motion.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tazu::test {
namespace {

using std::chrono::milliseconds;

// The cell side is 3 px until that would give more than about 4,000 cells; beyond that it is the
// root of the area over 4,000. A 600 × 400 row has 240,000 px², so the side is √60 ≈ 7.75. That
// makes 78 columns by 52 rows, both rounded up: 4,056 particles. A 10 × 10 row rounds 3.33 up to 4
// each way, hence 16.
TEST(Dust, CellsAndCountsFollowTheRowsArea) {
    struct Case {
        QSizeF size;
        double cell;
        int count;
    };
    const Case cases[] = {
        {{300, 60}, 3, 2000},
        {{600, 400}, std::sqrt(60.0), 4056},
        {{10, 10}, 3, 16},
        {{0, 0}, 3, 0},
        {{0, 500}, 3, 0},
    };
    for (const Case &c : cases) {
        const Dust dust(c.size);
        EXPECT_NEAR(dust.cell, c.cell, 1e-9) << c.size.width() << "×" << c.size.height();
        EXPECT_EQ(dust.count, c.count) << c.size.width() << "×" << c.size.height();
        EXPECT_EQ(dust.x.size(), size_t(c.count));
        EXPECT_EQ(dust.delay.size(), size_t(c.count));
    }
    // At 3 px a cell this row is 100 columns by 20 rows, so index 100 is the first cell of the
    // second row.
    const Dust dust({300, 60});
    // Reading order: the first row of cells from the left, then the next.
    EXPECT_EQ(dust.x[1], 3.0F);
    EXPECT_EQ(dust.y[1], 0.0F);
    EXPECT_EQ(dust.x[100], 0.0F);
    EXPECT_EQ(dust.y[100], 3.0F);
    // The ranges fix the direction of the drift: to the right and up, since y grows downwards.
    // Delays reach a little past 0.5, which is what leaves a few particles alive at the very end
    // of the timeline.
    for (int i = 0; i < dust.count; ++i) {
        const auto n = size_t(i);
        ASSERT_TRUE(dust.vx[n] >= 20 && dust.vx[n] < 80);
        ASSERT_TRUE(dust.vy[n] <= -18 && dust.vy[n] > -73);
        ASSERT_TRUE(dust.delay[n] >= 0 && dust.delay[n] < 0.54F);
    }
}

// The scatter depends on nothing but the size, so a dust built again for the same row has the same
// particles. At 600 × 401 the grid is still 78 × 52, so the last check compares vectors of equal
// length and sees different values, not a different count.
TEST(Dust, OneSizeAlwaysBreaksTheSameWay) {
    const Dust a({600, 400});
    const Dust b({600, 400});
    const Dust c({600, 401});
    EXPECT_EQ(a.vx, b.vx);
    EXPECT_EQ(a.vy, b.vy);
    EXPECT_EQ(a.delay, b.delay);
    EXPECT_NE(a.vx, c.vx);
}

// The area rule alone does not bound a thin row: 1e12 × 1 would get cells of about 15,811 px, and
// still some 63 million of them in a single line. Negative, infinite and not-a-number sides must
// also end in a finite cell and a count that can size a vector.
TEST(Dust, SizesFromPeersStayFiniteAndBounded) {
    const double inf = std::numeric_limits<double>::infinity();
    const QSizeF sizes[] = {{-5, 10}, {0.4, 0.4}, {std::nan(""), 10}, {inf, 10}, {1e12, 1}, {1e9, 1e9}, {1, 1e12},
                            {123.7, 0.2}};
    for (const QSizeF size : sizes) {
        const Dust dust(size);
        EXPECT_TRUE(std::isfinite(dust.cell) && dust.cell >= Dust::kMinCell);
        EXPECT_GE(dust.count, 0);
        // About 4,000 plus what rounding columns and rows up adds.
        EXPECT_LE(dust.count, 8100) << size.width() << "×" << size.height();
        for (size_t i = 0; i < size_t(dust.count); ++i) {
            ASSERT_TRUE(std::isfinite(dust.x[i]) && std::isfinite(dust.delay[i]));
        }
    }
}

// A new QImage holds uninitialised pixels, so the fill is needed before alpha can be read back as
// the opacity of what was painted.
QImage transparent(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

TEST(DustPainter, AtRestTheParticlesRebuildTheRowAndOnlyTheRightEdgeOutlivesTheEnd) {
    for (const double ratio : {1.0, 2.0}) {
        // The picture is in device pixels while the dust is in the row's own units. At ratio 2 a
        // 600 × 120 picture has to land on the same 300 × 60 area.
        QPixmap image(int(300 * ratio), int(60 * ratio));
        image.fill(QColor(200, 40, 40));
        const Dust dust({300, 60});
        QImage out = transparent({300, 60});
        {
            // The inner scope ends the painter before the image is read.
            QPainter painter(&out);
            DustPainter(image, ratio, dust, 0).paint(painter);
        }
        EXPECT_EQ(DustPainter(image, ratio, dust, 0).alive(), 2000);
        // Inside the cells, away from their edges, the row stands as it was.
        for (const QPoint p : {QPoint(1, 1), QPoint(150, 31), QPoint(298, 58)}) {
            EXPECT_EQ(out.pixelColor(p).red(), 200) << ratio;
            EXPECT_EQ(out.pixelColor(p).alpha(), 255) << ratio;
        }
        // Each lives half the timeline: by 0.6 the leftmost are gone, at
        // the end only the last of the right edge remain.
        const int later = DustPainter(image, ratio, dust, 0.6).alive();
        EXPECT_GT(later, 0);
        EXPECT_LT(later, 2000);
        const int end = DustPainter(image, ratio, dust, 1).alive();
        EXPECT_LT(end, 200);
        // Delays grow from left to right, with some scatter. Whatever outlives the end must
        // therefore start in the last fifth of the row, beyond 240 of 300 px.
        for (size_t i = 0; i < size_t(dust.count); ++i) {
            if (dust.delay[i] > 0.5F) {
                EXPECT_GT(dust.x[i], 240.0F);
            }
        }
    }
}

// Every pixel of `out` is the white ground, the red row or a blend of the
// two: red over white keeps green and blue equal and red at least green.
int foreignPixels(const QImage &out) {
    int foreign = 0;
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            const QColor c = out.pixelColor(x, y);
            // The slack of 2 absorbs rounding in the blend. Half-covered red (200, 40, 40) over
            // white comes to about (228, 148, 148) and passes. The test colour must keep green and
            // blue equal for this check to mean anything.
            if (std::abs(c.green() - c.blue()) > 2 || c.red() + 2 < c.green()) {
                ++foreign;
            }
        }
    }
    return foreign;
}

// Rows whose sides are no whole number of cells: the last column and row
// of cells stick out of the captured picture.
TEST(DustPainter, EveryFrameDrawsOnlyTheRowsOwnPixels) {
    struct Case {
        QSizeF size;
        double ratio;
    };
    const Case cases[] = {{{300, 60}, 1}, {{301.5, 61.3}, 1}, {{437, 59}, 1.25}, {{333, 47}, 1.5}, {{301, 61}, 2}};
    for (const Case &c : cases) {
        // Sides are rounded up to whole device pixels, yet the grid can still be larger. A 301.5
        // px row gives a picture 302 px wide, while its 101 columns of 3 px reach 303, so the last
        // column must be cut to what the picture has.
        QPixmap image(int(std::ceil(c.size.width() * c.ratio)), int(std::ceil(c.size.height() * c.ratio)));
        image.fill(QColor(200, 40, 40));
        const Dust dust(c.size);
        for (const double t : {0.0, 0.01, 0.1, 0.3, 0.6, 0.9}) {
            // Particles move right and up, so the canvas has 80 px to spare on the right and the
            // row starts 40 px down. Pixels that have left the row are then checked as well.
            QImage out(QSize(int(c.size.width()) + 80, int(c.size.height()) + 80),
                       QImage::Format_ARGB32_Premultiplied);
            // White is the ground that foreignPixels expects; any other fill would be counted or
            // would hide a stray pixel.
            out.fill(Qt::white);
            {
                QPainter painter(&out);
                painter.translate(0, 40);
                DustPainter(image, c.ratio, dust, t).paint(painter);
            }
            EXPECT_EQ(foreignPixels(out), 0)
                << c.size.width() << "×" << c.size.height() << " at " << c.ratio << ", t " << t;
        }
    }
}

// A row that paints itself red, and counts its captures.
struct Row {
    QSizeF size{300, 60};
    double ratio = 1;
    // Makes the paint callback report failure after it has drawn and counted, as a render error
    // would.
    bool fails = false;
    // When false the capture yields no source at all, which is a different outcome from a source
    // that fails to paint.
    bool shown = true;
    int painted = 0;

    // Both callbacks hold a pointer to this Row, so it must stay in place and outlive the
    // MessageVanish it is given to. The tests declare the Row first for that reason: locals are
    // destroyed in reverse order.
    MessageVanish::Capture capture() {
        return [this]() -> std::optional<MessageVanish::Source> {
            if (!shown) {
                return std::nullopt;
            }
            MessageVanish::Source source;
            source.size = size;
            source.devicePixelRatio = ratio;
            source.paint = [this](QPainter &painter) {
                ++painted;
                painter.fillRect(QRectF(QPointF(), size), QColor(200, 40, 40));
                return !fails;
            };
            return source;
        };
    }
};

// painted() only asks for the capture, which then runs from the event queue. Two calls before the
// queue is served still make one capture, and started() stays false until then.
TEST(MessageVanish, ACapturedRowHoldsItsHeightThenClosesAndFallsToDust) {
    Row row;
    row.ratio = 3;
    MessageVanish vanish(row.capture(), [] {});
    EXPECT_EQ(vanish.height(60), 60);
    vanish.painted();
    vanish.painted();
    EXPECT_FALSE(vanish.started());
    QApplication::processEvents();
    EXPECT_EQ(row.painted, 1);
    ASSERT_TRUE(vanish.captured());
    // The row offers a ratio of 3 but is captured at 2, so 300 × 60 becomes 600 × 120 pixels. The
    // dust is still counted from the row's own size, hence 2,000 and not four times that.
    EXPECT_EQ(vanish.pixelRatio(), 2);
    EXPECT_EQ(vanish.image().size(), QSize(600, 120));
    ASSERT_TRUE(vanish.dust());
    EXPECT_EQ(vanish.dust()->count, 2000);
    // The height holds for the first part of the timeline, while the dust comes loose, and only
    // then closes. The rows around it do not move before that.
    stepTo(vanish.animation(), milliseconds(315));
    EXPECT_NEAR(vanish.height(60), 60, 1e-6);
    stepTo(vanish.animation(), milliseconds(500));
    EXPECT_GT(vanish.height(60), 0);
    EXPECT_LT(vanish.height(60), 60);
    stepTo(vanish.animation(), MessageVanish::kDuration);
    EXPECT_EQ(vanish.height(60), 0);
}

// Bad sizes are turned down before the paint callback is called, so their paint count stays 0.
// Only the render error gets as far as painting. In each case the animation starts all the same,
// with no picture, and the height never closes.
TEST(MessageVanish, ACaptureThatCannotBeMadeFadesTheRowAtFullHeight) {
    struct Case {
        const char *name;
        QSizeF size;
        double ratio;
        bool fails;
        bool paints;
    };
    const Case cases[] = {
        {"zero height", {300, 0}, 1, false, false},
        {"no size", {0, 0}, 1, false, false},
        {"render error", {300, 60}, 1, true, true},
        // 6,000 × 3,000 device pixels: above the bound.
        {"above the bound", {3000, 1500}, 2, false, false},
        {"not a number", {std::nan(""), 60}, 1, false, false},
    };
    for (const Case &c : cases) {
        Row row;
        row.size = c.size;
        row.ratio = c.ratio;
        row.fails = c.fails;
        MessageVanish vanish(row.capture(), [] {});
        vanish.painted();
        QApplication::processEvents();
        EXPECT_TRUE(vanish.started()) << c.name;
        EXPECT_FALSE(vanish.captured()) << c.name;
        EXPECT_EQ(row.painted, c.paints ? 1 : 0) << c.name;
        stepTo(vanish.animation(), milliseconds(350));
        EXPECT_EQ(vanish.height(60), 60) << c.name;
        // The row itself, at half its opacity.
        QImage out = transparent({300, 60});
        {
            QPainter painter(&out);
            // Without a picture, paint() draws the live row through this callback at a falling
            // opacity. The row is opaque and the ground transparent, so the pixel's alpha is that
            // opacity.
            vanish.paint(painter, [](QPainter &p) { p.fillRect(0, 0, 300, 60, QColor(200, 40, 40)); });
        }
        EXPECT_NEAR(out.pixelColor(150, 30).alphaF(), 0.5, 0.01) << c.name;
        stepTo(vanish.animation(), MessageVanish::kDuration);
        EXPECT_EQ(vanish.height(60), 60) << c.name;
    }
}

// The queued capture must die with its object: reset() comes between the request and the event
// loop, and the row is not painted afterwards.
TEST(MessageVanish, ARowGoneBeforeItsCaptureStartsNothing) {
    Row row;
    auto vanish = std::make_unique<MessageVanish>(row.capture(), [] {});
    vanish->painted();
    vanish.reset();
    QApplication::processEvents();
    EXPECT_EQ(row.painted, 0);
    // A row no longer shown is not captured and does not start.
    Row hidden;
    hidden.shown = false;
    MessageVanish later(hidden.capture(), [] {});
    later.painted();
    QApplication::processEvents();
    EXPECT_FALSE(later.started());
    EXPECT_EQ(hidden.painted, 0);
}

// The entrance of a 400 × 60 red row into a 400 × 60 image.
QImage entrance(MessageAppear &appear, milliseconds at) {
    // The step comes before the paint, so a caller that reads slot() after this call gets the
    // value that belongs to the returned picture.
    stepTo(appear.animation(), at);
    QImage out = transparent({400, 60});
    QPainter painter(&out);
    appear.paint(painter, QSizeF(400, 60), [](QPainter &p) { p.fillRect(0, 0, 400, 60, QColor(200, 40, 40)); });
    return out;
}

TEST(MessageAppear, TheSlotOpensWhileTheRowSlidesGrowsAndFadesIn) {
    for (const bool fromRight : {true, false}) {
        MessageAppear appear(true, fromRight, [] {});
        ASSERT_TRUE(appear.running());
        QImage start = entrance(appear, milliseconds(0));
        EXPECT_EQ(appear.slot(60), 0);
        EXPECT_EQ(start.pixelColor(200, 0).alpha(), 0);

        QImage half = entrance(appear, milliseconds(160));
        // ease-out cubic at 0.5 is 0.875094; ease-out 0.684643.
        EXPECT_NEAR(appear.slot(60), 0.875094 * 60, 1e-3);
        // Scaled by 0.9875 about the bottom corner on its side: 5 px stay
        // empty on the other side; nothing shows below the slot.
        const QPoint anchored = fromRight ? QPoint(398, 20) : QPoint(1, 20);
        // The row is 395 px wide at this moment, so x = 2 lies in the gap when it is anchored on
        // the right, and x = 397 when it is anchored on the left.
        const QPoint far = fromRight ? QPoint(2, 20) : QPoint(397, 20);
        EXPECT_NEAR(half.pixelColor(anchored).alphaF(), 0.684643, 0.01) << fromRight;
        EXPECT_EQ(half.pixelColor(far).alpha(), 0) << fromRight;
        // The slot is about 52.5 px high here, so y = 54 is already outside it.
        EXPECT_EQ(half.pixelColor(200, 54).alpha(), 0) << fromRight;

        QImage end = entrance(appear, MessageAppear::kDuration);
        EXPECT_FALSE(appear.running());
        EXPECT_EQ(appear.slot(60), 60);
        // Two opposite corners are fully opaque only if scale, slide and fade have all come to
        // rest.
        EXPECT_EQ(end.pixelColor(1, 59).alpha(), 255);
        EXPECT_EQ(end.pixelColor(398, 0).alpha(), 255);
    }
    // With the first argument false there is no entrance: the slot has its full height from the
    // start, without a single step.
    MessageAppear still(false, true, [] {});
    EXPECT_FALSE(still.running());
    EXPECT_EQ(still.slot(60), 60);
}

// The feed over a history in memory, as the page shows it.
class FeedMotion : public ::testing::Test {
protected:
    static constexpr qint64 kChat = 4;

    // The three messages are in the thread before the view is made, so they count as its first
    // load and do not enter. The window is shown and its events served, because rows need a real
    // paint before a capture can follow.
    FeedMotion() {
        ChatDto chat;
        chat.id = kChat;
        chat.kind = QStringLiteral("group");
        thread = offline.chat(chat, {message(10), message(11), message(12)});
        window.resize(480, 600);
        feed = new MessageFeedView(offline.providers, delegate, kChat, &window);
        feed->setGeometry(window.rect());
        window.show();
        QApplication::processEvents();
    }

    static ChatThread::Message message(qint64 id) {
        // One minute per id, so ids and times sort alike: message 13 is from 10:13 on the same
        // day.
        const qint64 at = QDateTime(QDate(2026, 2, 2), QTime(10, 0)).toMSecsSinceEpoch() + id * 60'000;
        return std::make_shared<ChatMessage>(kChat, QString(), at, id, 5,
                                             MessageContent::text(QStringLiteral("сообщение %1").arg(id)));
    }

    // flush() applies the change at once, so a test can look at the new row without serving the
    // event loop.
    void arrive(const ChatThread::Message &m) {
        thread->messages.append(m);
        emit offline.client.chats().changed();
        feed->flush();
    }

    void setMotion(bool on) {
        ChatStyle style = offline.providers.appearance().chatStyle();
        style.animations = on;
        offline.providers.appearance().setChatStyle(style);
        QApplication::processEvents();
        feed->flush();
    }

    // The key must belong to a row of the feed, as the result of the lookup is dereferenced
    // unchecked. A deleted row still qualifies while its message is in the thread.
    [[nodiscard]] double height(const QString &key) const {
        return feed->anchored().height(*feed->anchored().findIndex(key));
    }

    // False covers three cases: a row without motion, one that never had an entrance, and one
    // whose entrance has ended.
    [[nodiscard]] bool entering(const QString &key) const {
        const RowMotion *motion = feed->rowMotion(key);
        return motion && motion->appear && motion->appear->running();
    }

    // The feed is a child of the window and is deleted with it. The client, thread and delegate it
    // works with are declared before the window, so they are destroyed after it; keep that order.
    OfflineClient offline;
    std::shared_ptr<ChatThread> thread;
    RecordingDelegate delegate;
    QWidget window;
    MessageFeedView *feed = nullptr;
};

TEST_F(FeedMotion, OnlyARowThatArrivesAfterTheLoadEntersAndOnlyOnce) {
    for (const QString &key : {QStringLiteral("#10"), QStringLiteral("#11"), QStringLiteral("#12")}) {
        EXPECT_FALSE(entering(key)) << key.toStdString();
    }
    arrive(message(13));
    ASSERT_TRUE(entering("#13"));
    // The full height is taken from the row's own layout, because the feed reports only the open
    // part of the slot, which is 0 at first.
    const double full = feed->rowState("#13")->layout(feed->viewport()->width());
    EXPECT_EQ(height("#13"), 0);
    const RowMotion *motion = feed->rowMotion("#13");
    stepTo(motion->appear->animation(), milliseconds(160));
    EXPECT_NEAR(height("#13"), 0.875094 * full, 1e-3);
    // The row stands at the bottom; the rows above moved up with its slot.
    EXPECT_NEAR(feed->rowBox("#13")->bottom(), feed->viewport()->height() - AnchoredLayout::kBottomGap, 0.5);
    EXPECT_NEAR(feed->rowBox("#12")->bottom(), feed->rowBox("#13")->top(), 0.5);
    stepTo(motion->appear->animation(), MessageAppear::kDuration);
    EXPECT_EQ(height("#13"), full);

    // A row made again for new content keeps its played entrance.
    arrive(message(14));
    EXPECT_FALSE(entering("#13"));
    EXPECT_TRUE(entering("#14"));
    // A page of older history never enters.
    thread->messages.prepend(message(3));
    emit offline.client.chats().changed();
    feed->flush();
    if (feed->rowMotion("#3")) {
        EXPECT_FALSE(entering("#3"));
    }
}

TEST_F(FeedMotion, ADeletedRowBreaksUpAndClosesWithMotionOn) {
    // Taken before the deletion, as the later checks need the height the row had while whole.
    const double full = height("#12");
    // Before, a right click on its bubble asks for the message menu.
    const QPointF before = feed->rowBox("#12")->topLeft() + feed->rowState("#12")->bubbleOrigin() + QPointF(30, 15);
    // This first click proves that the point hits the bubble. Without it, the empty call list
    // after the deletion could just as well mean a missed click.
    QTest::mouseClick(feed->viewport(), Qt::RightButton, {}, before.toPoint());
    EXPECT_EQ(delegate.calls, QStringList{"menu:12"});
    delegate.calls.clear();
    offline.client.chats().onDelete(kChat, 12);
    feed->flush();
    // The row has to be painted once to ask for its capture, and the capture itself waits in the
    // event queue, so the events are served twice.
    QApplication::processEvents();
    QApplication::processEvents();
    const RowMotion *motion = feed->rowMotion("#12");
    ASSERT_TRUE(motion && motion->vanish);
    ASSERT_TRUE(motion->vanish->captured());
    EXPECT_FALSE(motion->swipe);
    // The dust covers the full width of the viewport, not just the bubble.
    EXPECT_EQ(motion->vanish->dust()->count, Dust(QSizeF(feed->viewport()->width(), full)).count);
    // Drawn still, but no longer there to press.
    const QRectF box = *feed->rowBox("#12");
    const QPointF bubble = box.topLeft() + feed->rowState("#12")->bubbleOrigin() + QPointF(30, 15);
    QTest::mouseClick(feed->viewport(), Qt::RightButton, {}, bubble.toPoint());
    EXPECT_TRUE(delegate.calls.isEmpty());
    stepTo(motion->vanish->animation(), milliseconds(315));
    EXPECT_NEAR(height("#12"), full, 1e-6);
    stepTo(motion->vanish->animation(), MessageVanish::kDuration);
    EXPECT_EQ(height("#12"), 0);
}

// No animation is stepped here: the new row has a height and the deleted one has none right after
// flush(). The row may have no motion record or one without a vanish; both are accepted.
TEST_F(FeedMotion, WithMotionOffNothingMovesAndADeletedRowIsGoneAtOnce) {
    setMotion(false);
    arrive(message(13));
    EXPECT_FALSE(entering("#13"));
    EXPECT_GT(height("#13"), 0);
    offline.client.chats().onDelete(kChat, 12);
    feed->flush();
    EXPECT_EQ(height("#12"), 0);
    const RowMotion *motion = feed->rowMotion("#12");
    EXPECT_FALSE(motion && motion->vanish);
}

TEST_F(FeedMotion, ARowRemovedBeforeItsCaptureStartsNothing) {
    offline.client.chats().onDelete(kChat, 12);
    feed->flush();
    // repaint() paints at once, without serving the queue. The capture is thus asked for but has
    // not run, which is the moment this test needs.
    feed->viewport()->repaint();
    RowMotion *motion = feed->rowMotion("#12");
    ASSERT_TRUE(motion && motion->vanish);
    // A guarded pointer, because the feed drops its own hold on the object below and this one must
    // turn null when it is deleted.
    QPointer<MessageVanish> vanish = motion->vanish.get();
    EXPECT_FALSE(vanish->started());
    thread->messages.removeLast();
    emit offline.client.chats().changed();
    feed->flush();
    EXPECT_EQ(feed->rowMotion("#12"), nullptr);
    QApplication::processEvents();
    if (vanish) {
        EXPECT_FALSE(vanish->started());
    }
    // processEvents() does not carry out deferred deletes posted at this loop level, so they are
    // sent by hand before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(vanish.isNull());
}

} // namespace
} // namespace tazu::test
