// Swipes from synthetic touch, stylus and trackpad events: replies, ticks,
// the clamp, direction, vertical scrolls, gestures that never end, and the
// spring-back.

#include "feed_pointer.h"
#include "feed_world.h"

#include "app/ui/chat/feed/swipe_gestures.h"
#include "app/ui/chat/feed/swipe_to_reply.h"
#include "app/ui/widgets/haptics.h"
#include "app/ui/widgets/swipe_close_media.h"

#include <QApplication>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

// The 150 ms silence, fired by the test.
class ManualTimer final : public SwipeGestures::Timer {
public:
    // The waiting callback is kept in the fixture's silence, where a test can see whether one is
    // armed and run it without waiting.
    explicit ManualTimer(std::function<void()> *fire) : _fire(fire) {}
    // Arming again replaces the callback that was waiting, so at most one is left to fire.
    void arm(std::chrono::milliseconds after, std::function<void()> fire) override {
        EXPECT_EQ(after, SwipeGestures::kSilence);
        *_fire = std::move(fire);
    }
    // An empty function means that nothing is waiting.
    void disarm() override { *_fire = {}; }

private:
    std::function<void()> *_fire;
};

// A widget that hands its events to the gestures, as the feed's viewport does.
class Surface final : public QWidget {
public:
    // Takes the pointer by reference because the gestures are made after the surface, with the
    // surface as their parent. Without the attribute Qt would not deliver touch events to this
    // widget.
    explicit Surface(SwipeGestures *&gestures) : _gestures(gestures) { setAttribute(Qt::WA_AcceptTouchEvents); }

protected:
    // The gestures see each event first, and what they do not take goes on to QWidget. The null
    // check covers events that come before the gestures are made.
    bool event(QEvent *event) override { return (_gestures && _gestures->handle(event)) || QWidget::event(event); }

private:
    SwipeGestures *&_gestures;
};

class Swipe : public ::testing::Test {
protected:
    Swipe() {
        // The sink is shared by the whole process and captures this fixture, so the destructor has
        // to clear it. Only light ticks are counted.
        Haptics::setSink([this](HapticKind kind) { ticks += kind == HapticKind::light ? 1 : 0; });
        swipe = new SwipeToReply([this] { ++replies; }, [] {}, &surface);
        // Every point belongs to the one row "row". The second callback gives null when hasReply
        // is false, and the third collects vertical movement that would scroll the feed.
        gestures = new SwipeGestures([](QPointF) { return QStringLiteral("row"); },
                                     [this](const QString &) { return hasReply ? swipe : nullptr; },
                                     [this](double dy) { scrolled += dy; }, &surface);
        gestures->setTimer(std::make_unique<ManualTimer>(&silence));
        surface.resize(400, 200);
        surface.show();
        QApplication::processEvents();
    }
    ~Swipe() override { Haptics::setSink({}); }

    // A finger pressed at the middle, moved by each step, then lifted.
    void touch(const QList<QPointF> &steps, bool lift = true) {
        // Each step is relative to the last point: {-10, 0} and {-60, 0} go from x 300 to 290 and
        // then 230. With lift false the finger stays down, and the test ends the touch itself.
        QPoint at(300, 100);
        // The sequence is a temporary that sends its events when the statement ends, so the press,
        // each move and the release arrive as separate events.
        QTest::touchEvent(&surface, device).press(0, at);
        for (const QPointF &step : steps) {
            at += step.toPoint();
            QTest::touchEvent(&surface, device).move(0, at);
        }
        if (lift) {
            QTest::touchEvent(&surface, device).release(0, at);
        }
    }

    // A tablet event carries the button that changed and then the buttons held. A move therefore
    // names no changed button, and a release names none as held.
    void tablet(QEvent::Type type, QPointF at) {
        QTabletEvent event(type, &pen, at, surface.mapToGlobal(at), 0.5, 0, 0, 0, 0, 0, Qt::NoModifier,
                           type == QEvent::TabletMove ? Qt::NoButton : Qt::LeftButton,
                           type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton);
        QApplication::sendEvent(&surface, &event);
    }

    // Only the pixel delta is filled in, as a trackpad does. The result is true when the event was
    // taken, and false when it was left for ordinary scrolling.
    bool wheel(QPoint pixels, Qt::ScrollPhase phase) {
        const QPointF at(300, 100);
        QWheelEvent event(at, surface.mapToGlobal(at), pixels, QPoint(), Qt::NoButton, Qt::NoModifier, phase, false);
        return QApplication::sendEvent(&surface, &event) && event.isAccepted();
    }

    // Sets the spring-back to a given time by hand, so the offsets can be checked without waiting
    // on a real clock.
    void stepBack(int ms) {
        if (auto *driver = swipe->back().findChild<QVariantAnimation *>()) {
            driver->setCurrentTime(ms);
        }
    }

    QPointingDevice *device = touchScreen();
    QPointingDevice pen{QStringLiteral("pen"), 77, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
                        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 2};
    // Declared before surface, whose constructor binds a reference to it, and null until the
    // fixture's constructor makes the gestures.
    SwipeGestures *gestures = nullptr;
    Surface surface{gestures};
    SwipeToReply *swipe = nullptr;
    std::function<void()> silence;
    // Read at each lookup, so a test can take the reply action away in the middle of a drag.
    bool hasReply = true;
    int replies = 0;
    int ticks = 0;
    double scrolled = 0;
};

// The steps are relative moves. The offset is the one expected before the finger lifts, while
// replies and ticks are counted over the whole gesture.
struct TouchCase {
    const char *name;
    QList<QPointF> steps;
    int replies;
    int ticks;
    double offset;
};

// A tick comes each time the row passes the 64 px arming point going outwards. Going to -70, back
// to -50 and out to -70 gives two ticks and one reply, while stopping at -50 gives one tick and no
// reply.
TEST_F(Swipe, TouchDragsReplyOnlyWhenReleasedArmed) {
    const TouchCase cases[] = {
        {"70 left", {{-10, 0}, {-60, 0}}, 1, 1, -70},
        {"70 then back to 50", {{-70, 0}, {20, 0}}, 0, 1, -50},
        {"out again", {{-70, 0}, {20, 0}, {-20, 0}}, 1, 2, -70},
        {"200 stops at the clamp", {{-200, 0}}, 1, 1, -SwipeToReply::kMaxOffset},
        {"to the right", {{100, 0}}, 0, 0, 0},
        {"mostly down", {{20, 80}}, 0, 0, 0},
    };
    for (const TouchCase &c : cases) {
        replies = ticks = 0;
        scrolled = 0;
        // The last case may have left the row springing back, and a new drag would start from
        // there. Stopping it and updating by the opposite of the offset puts the row at 0: from
        // -70 the update is +70.
        swipe->back().stop();
        swipe->start();
        swipe->update(-swipe->offset());
        touch(c.steps, false);
        EXPECT_DOUBLE_EQ(swipe->offset(), c.offset) << c.name;
        if (c.offset <= -SwipeToReply::kArm) {
            EXPECT_TRUE(swipe->armed()) << c.name;
        }
        // The release point lies far to the left, yet the case that came back to 50 gives no
        // reply, so the release itself does not move the row.
        QTest::touchEvent(&surface, device).release(0, QPoint(0, 0));
        EXPECT_EQ(replies, c.replies) << c.name;
        EXPECT_EQ(ticks, c.ticks) << c.name;
    }
    // The vertical one went to the feed.
    EXPECT_DOUBLE_EQ(scrolled, 80);
}

// The row stands armed at -80, where a release would reply, but a cancel only sends it back.
TEST_F(Swipe, ACancelledTouchSpringsBackWithoutAReply) {
    touch({{-80, 0}}, false);
    EXPECT_TRUE(swipe->armed());
    QTouchEvent cancel(QEvent::TouchCancel, device);
    QApplication::sendEvent(&surface, &cancel);
    EXPECT_EQ(replies, 0);
    EXPECT_TRUE(swipe->back().isRunning());
    EXPECT_FALSE(gestures->active());
}

TEST_F(Swipe, TheSpringBackEndsAtRestAndANewDragContinuesFromWhereTheRowStands) {
    touch({{-70, 0}});
    ASSERT_TRUE(swipe->back().isRunning());
    // 90 ms is half of the spring-back, where the curve has covered 0.684643 of the way, so the
    // row stands at about -22.1.
    stepBack(90);
    const double standing = swipe->offset();
    // ease-out (0, 0, 0.58, 1) at 0.5 is 0.684643.
    EXPECT_NEAR(standing, -70 * (1 - 0.684643), 1e-3);
    // The new drag adds to that: -22.1 and -20 make about -42.1, short of the arming point, so its
    // release does not reply.
    touch({{-20, 0}}, false);
    EXPECT_FALSE(swipe->back().isRunning());
    EXPECT_NEAR(swipe->offset(), standing - 20, 1e-9);
    QTest::touchEvent(&surface, device).release(0, QPoint(0, 0));
    stepBack(int(SwipeToReply::kBack.count()));
    EXPECT_EQ(swipe->offset(), 0);
    // The first release was armed; the second, short of 64 px, was not.
    EXPECT_EQ(replies, 1);
}

// The pen goes 70 px left and drifts 2 px down, which still counts as a sideways drag.
TEST_F(Swipe, AStylusDragReplies) {
    tablet(QEvent::TabletPress, {300, 100});
    tablet(QEvent::TabletMove, {260, 101});
    tablet(QEvent::TabletMove, {230, 102});
    tablet(QEvent::TabletRelease, {230, 102});
    EXPECT_EQ(replies, 1);
    EXPECT_EQ(ticks, 1);
}

TEST_F(Swipe, APhasedTrackpadDragReplies) {
    // The begin event has no movement and so no direction yet, which is why it is not taken.
    EXPECT_FALSE(wheel({}, Qt::ScrollBegin));
    EXPECT_TRUE(wheel({-35, 0}, Qt::ScrollUpdate));
    // The row passes the arming point only here, since one update leaves it at -35 and two at -70.
    EXPECT_TRUE(wheel({-35, 0}, Qt::ScrollUpdate));
    EXPECT_DOUBLE_EQ(swipe->offset(), -70);
    EXPECT_TRUE(wheel({}, Qt::ScrollEnd));
    EXPECT_EQ(replies, 1);
}

TEST_F(Swipe, ScrollsWhoseEndNeverComesEndAfterTheSilence) {
    for (const Qt::ScrollPhase phase : {Qt::NoScrollPhase, Qt::ScrollUpdate}) {
        replies = 0;
        wheel({-40, 0}, phase);
        wheel({-40, 0}, phase);
        EXPECT_TRUE(swipe->armed());
        ASSERT_TRUE(silence);
        // The slot is emptied before the call, so the running callback is not destroyed if it arms
        // or disarms the timer. An empty slot also makes the next round prove that it armed its
        // own.
        std::exchange(silence, {})();
        EXPECT_FALSE(gestures->active());
        EXPECT_EQ(replies, 1);
        // Brings the row to rest, so the next round and the vertical check after the loop start
        // from 0.
        stepBack(int(SwipeToReply::kBack.count()));
    }
    // A vertical trackpad scroll is left to the feed's own scrolling.
    EXPECT_FALSE(wheel({0, -30}, Qt::NoScrollPhase));
    EXPECT_DOUBLE_EQ(swipe->offset(), 0);
}

TEST_F(Swipe, ARowWithoutAReplyActionTakesNoGesture) {
    hasReply = false;
    touch({{-100, 0}});
    EXPECT_EQ(swipe->offset(), 0);
    EXPECT_EQ(replies, 0);
    EXPECT_EQ(ticks, 0);
}

TEST_F(Swipe, ARowDroppedMidDragDropsItsGesture) {
    touch({{-80, 0}}, false);
    hasReply = false;
    // The finger was at x 220, so this is 5 px more to the left. The lookup now gives no swipe,
    // and the armed gesture ends without a reply.
    QTest::touchEvent(&surface, device).move(0, QPoint(215, 100));
    QTest::touchEvent(&surface, device).release(0, QPoint(215, 100));
    EXPECT_EQ(replies, 0);
    EXPECT_FALSE(gestures->active());
}

// The same path by touch would arm the row, being 100 px to the left.
TEST_F(Swipe, TheMouseNeverMovesARow) {
    QTest::mousePress(&surface, Qt::LeftButton, {}, QPoint(300, 100));
    QTest::mouseMove(&surface, QPoint(200, 100));
    QTest::mouseRelease(&surface, Qt::LeftButton, {}, QPoint(200, 100));
    EXPECT_EQ(swipe->offset(), 0);
    EXPECT_FALSE(gestures->active());
}

TEST(SwipeCloseMedia, ShowsItsViewerUnchanged) {
    auto *viewer = new QWidget;
    bool asked = false;
    // The wrapper becomes the viewer's parent, so the viewer is not deleted here. The callback
    // would set asked if a drag requested closing, and the 130 px drag below must not run it.
    SwipeCloseMedia wrapper(viewer, [&asked] { return asked = true; }, 80);
    wrapper.resize(320, 240);
    wrapper.show();
    QApplication::processEvents();
    EXPECT_EQ(viewer->parentWidget(), &wrapper);
    EXPECT_EQ(viewer->geometry(), wrapper.rect());
    QTest::mousePress(&wrapper, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(&wrapper, QPoint(100, 230));
    QTest::mouseRelease(&wrapper, Qt::LeftButton, {}, QPoint(100, 230));
    EXPECT_TRUE(wrapper.isVisible());
    EXPECT_FALSE(asked);
}

} // namespace
} // namespace tazu::test
