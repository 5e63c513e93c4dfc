// Round video messages: silent loops while on screen (at most three), the
// tap to sound and the enlarged square, the way back to silence, the ring's
// seeking, and failures, against the stand-in server with two clients, the
// real libmpv and clips made by ffmpeg. Animations and the frame clock are
// stepped, never waited for.

#include "ui/chat/circle_world.h"

#include "app/data/media_format.h"
#include "app/media/circle_focus.h"
#include "app/prefs.h"
#include "app/ui/chat/attachments/ring_drag.h"
#include "app/ui/chat/attachments/ring_painter.h"
#include "app/ui/chat/feed/message_feed_view.h"
#include "app/ui/kit/animation.h"

#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>

#include <algorithm>
#include <limits>

namespace tazu::test {
namespace {

// An empty subclass gives these tests a suite name of their own, while set-up, clips and helpers
// such as `place`, `tap` and `withSoundHeld` come from CircleWorld.
class Circles : public CircleWorld {};

// The round videos of bob's feed, from the top.
std::vector<CircleAttachment *> circlesIn(QWidget &window) {
    // findChildren follows the object tree, which says nothing of places on screen, so the views
    // are sorted by their global top edge. The pointers own nothing and dangle once a row lets its
    // view go, so a test that scrolls has to ask again.
    QList<CircleAttachment *> found = window.findChildren<CircleAttachment *>();
    std::vector<CircleAttachment *> views(found.begin(), found.end());
    std::sort(views.begin(), views.end(), [](CircleAttachment *a, CircleAttachment *b) {
        return a->mapToGlobal(QPoint(0, 0)).y() < b->mapToGlobal(QPoint(0, 0)).y();
    });
    return views;
}

// Stricter than `silentNow`, which already counts a silent start while its bytes are being
// fetched: here a view counts only once it has a player.
int loopingOf(const std::vector<CircleAttachment *> &views) {
    return int(std::count_if(views.begin(), views.end(), [](CircleAttachment *v) { return v->player() && v->silent(); }));
}

TEST_F(Circles, InTheFeedThreeLoopAndATapGivesOneTheSoundEnlargedAndSilencesTheOther) {
    for (quint32 tag = 1; tag <= 4; ++tag) {
        (void)circle(tag);
    }
    Root &root = rootOf(*bob);
    // The window has providers of its own, apart from those CircleWorld's set-up quiets. They must
    // be quiet before the chat opens, because its views start their players as soon as they show.
    quiet(root.providers);
    // Tall enough for four squares of 220 px, so the limit of three decides which one stays still,
    // not the scroll position.
    resize(root, 1400, 1500);
    (void)openChat(root, chatId);
    std::vector<CircleAttachment *> shown;
    ASSERT_TRUE(spinUntil([&] {
        shown = circlesIn(root.app);
        return shown.size() == 4 && loopingOf(shown) == 3;
    })) << "three of the four loop silently";
    // Three loops may be reached a moment before a wrong fourth starts; the wait gives such a
    // start time to show itself.
    spinFor(200);
    EXPECT_EQ(loopingOf(shown), 3);
    EXPECT_EQ(CircleAttachment::silentNow(), 3);
    const auto still = std::find_if(shown.begin(), shown.end(), [](CircleAttachment *v) { return !v->player(); });
    ASSERT_NE(still, shown.end()) << "the fourth shows its picture and play mark";
    EXPECT_DOUBLE_EQ((*still)->side(), 220);

    // A tap on a looping one: sound from its start, and the square grows 220 → 360 in 220 ms.
    CircleAttachment &first = **std::find_if(shown.begin(), shown.end(), [](auto *v) { return v->silent(); });
    CircleAttachment &second = **std::find_if(shown.rbegin(), shown.rend(), [](auto *v) { return v->silent(); });
    // The distance between the two top edges, not a position: the feed may shift as a row grows,
    // but growth of the upper view still shows in full as distance.
    const auto apart = [&] { return second.mapTo(&root.app, QPoint(0, 0)).y() - first.mapTo(&root.app, QPoint(0, 0)).y(); };
    const int apartBefore = apart();
    tap(first);
    ASSERT_TRUE(first.withSound());
    // What the new player first reports: a slow machine may be a second further on by the time it is asked.
    QSignalSpy positions(first.player(), &MediaPlayer::positionChanged);
    EXPECT_EQ(root.providers.circleFocus().value(), first.key());
    EXPECT_DOUBLE_EQ(first.progress(), 0);
    QVariantAnimation *grow = first.resizing().findChild<QVariantAnimation *>();
    ASSERT_TRUE(grow && grow->state() == QAbstractAnimation::Running);
    EXPECT_EQ(grow->duration(), 220);
    // Setting the time by hand puts the animation at exactly half of its 220 ms. The side then
    // follows the easing curve, not the middle value of 290 that a linear growth would give.
    grow->setCurrentTime(110);
    EXPECT_NEAR(first.side(), 220 + 140 * curveAt(Curve::easeOutCubic, 0.5), 0.5);
    grow->setCurrentTime(220);
    EXPECT_DOUBLE_EQ(first.side(), 360);
    EXPECT_EQ(first.size(), QSize(360, 360));
    EXPECT_EQ(apart(), apartBefore + 140) << "the bubble grew with it";
    ASSERT_TRUE(spinUntil([&] { return first.player()->playing() && !positions.isEmpty(); }));
    EXPECT_LT(positions.first().first().toDouble(), 1.0) << "from its start";
    EXPECT_GT(first.player()->volume(), 0.99);
    EXPECT_TRUE(first.ring().active());

    // Another takes the sound: the first loops silently again, at its size.
    tap(second);
    ASSERT_TRUE(second.withSound());
    // The second view gave up its silent place when it took the sound, so the first finds room
    // under the limit of three.
    EXPECT_TRUE(first.silent() && first.player()) << "on screen, with room: it loops again";
    EXPECT_DOUBLE_EQ(first.progress(), 0);
    EXPECT_FALSE(first.ring().active());
    finishResize(first);
    EXPECT_DOUBLE_EQ(first.side(), 220);
}

TEST_F(Circles, ARowThatGrewWithItsRoundVideoIsBackAtItsSizeWhenScrolledAwayAndBack) {
    for (quint32 tag = 5; tag <= 8; ++tag) {
        (void)circle(tag);
    }
    Root &root = rootOf(*bob);
    quiet(root.providers);
    // Low enough that four round videos do not fit at once, so scrolling to the top really takes
    // the last one off the screen.
    resize(root, 1400, 650);
    ChatView &page = openChat(root, chatId);
    auto *feed = page.findChild<MessageFeedView *>();
    ASSERT_TRUE(feed);
    std::vector<CircleAttachment *> shown;
    ASSERT_TRUE(spinUntil([&] {
        shown = circlesIn(root.app);
        return shown.size() >= 2;
    }));
    // From the top of the one before to the bottom of the last, however the feed is anchored.
    const auto apart = [&] {
        // Asked for again at each call, since rows scrolled away and back hold new views and the
        // earlier pointers may be dead.
        shown = circlesIn(root.app);
        const CircleAttachment &lastOne = *shown[shown.size() - 1];
        return lastOne.mapTo(&root.app, QPoint(0, lastOne.height())).y() -
               shown[shown.size() - 2]->mapTo(&root.app, QPoint(0, 0)).y();
    };
    const int made = apart();
    // Turns null when the row deletes its view, which is how the steps below tell a view kept out
    // of sight from one let go.
    QPointer<CircleAttachment> last = shown.back();
    ASSERT_TRUE(spinUntil([&] { return last->onScreen(); }));
    // Held paused, or the 3 s clip could end during the scrolling and the view would be released
    // too early for the checks that follow.
    withSoundHeld(*last);
    EXPECT_EQ(apart(), made + 140);

    QScrollBar *bar = feed->verticalScrollBar();
    bar->setValue(bar->minimum());
    QApplication::processEvents();
    // Needs the view alive as well as off screen: a view deleted by the scroll would make this
    // wait fail instead of passing for hidden.
    ASSERT_TRUE(spinUntil([&] { return last && !last->onScreen(); }));
    spinFor(300);
    ASSERT_FALSE(last.isNull()) << "a round video with sound goes on out of sight";
    EXPECT_TRUE(last->withSound());
    // Its end, out of sight, stops it; the row lets it go at the next scroll.
    nearItsEnd(*last);
    // Stopped, or already let go by the row as it stopped.
    ASSERT_TRUE(spinUntil([&] { return !last || !last->player(); }, 8000));
    // The bar already stands at its minimum, and setting the same value again would report no
    // change; one pixel more makes it a real scroll.
    bar->setValue(bar->minimum() + 1);
    QApplication::processEvents();
    ASSERT_TRUE(spinUntil([&] { return last.isNull(); })) << "its row left the screen";
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    // `apart` reads the last two entries, so it must not run before at least two views are back.
    ASSERT_TRUE(spinUntil([&] { return circlesIn(root.app).size() >= 2; }));
    EXPECT_EQ(apart(), made) << "made again at its own size, with no gap left";
    EXPECT_DOUBLE_EQ(circlesIn(root.app).back()->side(), 220);
}

TEST_F(Circles, AtItsEndItLoopsAgainOnScreenAndStopsOffScreenOrWhenThreeOthersLoop) {
    struct Case {
        const char *name;
        bool offScreen;
        bool threeLoop;
        bool loops;
    };
    const Case cases[] = {
        {"on screen", false, false, true},
        {"scrolled away", true, false, false},
        {"three others loop", false, true, false},
    };
    quint32 tag = 10;
    for (const Case &c : cases) {
        // A list for each case, because `silentNow` is shared by the views of all lists: loops
        // left over from one case would use up places in the next.
        auto list = std::make_unique<ScrollList>(1000);
        std::vector<CircleAttachment *> others;
        for (int i = 0; i < (c.threeLoop ? 3 : 0); ++i) {
            // The others are placed first, at 240, 480 and 720, so they take the three silent
            // places and leave the top free for the view under test.
            others.push_back(&place(circle(++tag), *list, 240 * (i + 1)));
        }
        CircleAttachment &view = place(circle(++tag), *list);
        // Waits for the full starting state: the three others looping or, without them, the view
        // itself with a player. When three loop, the view is expected to have none.
        ASSERT_TRUE(spinUntil([&] { return loopingOf(others) == int(others.size()) && (c.threeLoop || view.player()); }))
            << c.name;
        EXPECT_EQ(view.player() == nullptr, c.threeLoop) << "a fourth does not loop";
        withSoundHeld(view);
        if (c.offScreen) {
            // The enlarged square is 360 px high, so from -400 its bottom edge lies at -40, wholly
            // above the viewport.
            view.move(0, -400);
            ASSERT_TRUE(spinUntil([&] { return !view.onScreen(); })) << c.name;
            EXPECT_TRUE(view.withSound()) << "a video with sound goes on out of sight";
        }
        // Called only after the move, so that the end is reached in the state the case describes.
        nearItsEnd(view);
        if (c.loops) {
            ASSERT_TRUE(spinUntil([&] { return view.silent(); }, 8000)) << c.name;
            EXPECT_TRUE(view.player()->loop());
            ASSERT_TRUE(spinUntil([&] { return view.player()->playing(); })) << c.name;
        } else {
            ASSERT_TRUE(spinUntil([&] { return !view.player(); }, 8000)) << c.name;
            EXPECT_FALSE(view.silent());
        }
        // Destroying the list destroys the views it owns, and their silent places have to be given
        // back with them, or the shared count would stay above 0.
        list.reset();
        EXPECT_EQ(CircleAttachment::silentNow(), 0) << c.name;
    }
}

TEST_F(Circles, WithAutoplayOffNothingLoopsAndATappedOneStopsAtItsEnd) {
    // Set before the view is made, so that it finds autoplay off when it first shows.
    bob->prefs().setAutoplayCircles(false);
    ScrollList list;
    CircleAttachment &view = place(circle(20), list);
    // Being on screen is what starts a silent loop, so a missing player proves something only
    // after this wait.
    ASSERT_TRUE(spinUntil([&] { return view.onScreen(); }));
    EXPECT_FALSE(view.player());
    EXPECT_EQ(CircleAttachment::silentNow(), 0);

    withSoundHeld(view);
    nearItsEnd(view);
    ASSERT_TRUE(spinUntil([&] { return !view.player(); }, 8000)) << "stopped at its end";
    EXPECT_FALSE(view.silent());
    EXPECT_DOUBLE_EQ(view.progress(), 0);
}

// Pure geometry, without a window or a player. Turns run from 0 at the top clockwise to 1, and the
// functions take the side of the square as their second argument.
TEST(RingGeometry, TheHitBandTheAngleAndTheHalfTurnRule) {
    constexpr double w = 220;
    const double r = w / 2;
    struct Hit {
        double fromCentre;
        bool taken;
    };
    // The band reaches 34 px inwards and 14 px outwards from the edge, both limits included. With
    // a side of 220, r is 110, so distances from 76 to 124 are taken, while 75.5 and 124.5 are
    // not.
    const Hit band[] = {{r - 34, true}, {r - 34.5, false}, {r + 14, true}, {r + 14.5, false}, {r, true}, {0, false}};
    for (const Hit &h : band) {
        for (const double turn : {0.0, 0.3, 0.75}) {
            // Sine gives x and minus cosine gives y, because y grows downwards. At turn 0.75 and
            // 124 px from the centre, x is -14: the band also takes points outside the square.
            const QPointF at(r + h.fromCentre * std::sin(2 * std::numbers::pi * turn),
                             r - h.fromCentre * std::cos(2 * std::numbers::pi * turn));
            EXPECT_EQ(onRing(at, w), h.taken) << h.fromCentre << " at " << turn;
        }
    }
    struct Angle {
        QPointF at;
        double turn;
    };
    const Angle angles[] = {{{r, 0}, 0}, {{w, r}, 0.25}, {{r, w}, 0.5}, {{0, r}, 0.75}};
    for (const Angle &a : angles) {
        EXPECT_NEAR(ringAngle(a.at, w), a.turn, 1e-9);
    }
    // The first argument is the held turn, the second the finger's. A jump of more than half a
    // turn keeps the held one: 0.95 to 0.05 is 0.9 apart, so 0.95 stays.
    EXPECT_DOUBLE_EQ(ringDragged(0.25, 0.5), 0.5);
    EXPECT_DOUBLE_EQ(ringDragged(0.95, 0.05), 0.95) << "across the top";
    EXPECT_DOUBLE_EQ(ringDragged(0.05, 0.95), 0.05);
    EXPECT_DOUBLE_EQ(ringDragged(0.2, 0.7), 0.7) << "exactly half a turn still moves";
}

TEST_F(Circles, TheRingTakesADragOnlyWhileItPlaysWithSoundAndSeeks) {
    ScrollList list(500);
    CircleAttachment &view = place(circle(30), list);
    ASSERT_TRUE(spinUntil([&] { return view.silent() && view.player(); }));
    const double r = view.side() / 2;
    // With a side of 220 this is 100 px from the centre, well inside the band of 76 to 124, so
    // only the silence can be the reason that no drag starts.
    mouse(view, QEvent::MouseButtonPress, pointAt(view, 0.25, r - 10));
    EXPECT_FALSE(view.drag()) << "a silent loop has no ring to take";
    mouse(view, QEvent::MouseButtonRelease, pointAt(view, 0.25, r - 10));
    ASSERT_TRUE(spinUntil([&] { return view.withSound() && view.player()->playing(); })) << "so the press was a tap";
    // Held still, so that the 3 s clip cannot end while the ring is dragged.
    view.player()->pause();
    ASSERT_TRUE(spinUntil([&] { return !view.player()->playing() && view.player()->duration(); }));
    finishResize(view);
    ASSERT_DOUBLE_EQ(view.side(), 360);
    // Read after the resize has ended: the radius is now 180 and the band runs from 146 to 194 px.
    // Points built on the old radius would miss it.
    const double big = view.side() / 2;

    // From 3 to 6 o'clock: half of the video.
    ASSERT_TRUE(spinUntil([&] { return std::abs(view.length() - *view.player()->duration() * 1000) < 1e-6; }));
    const double length = view.length();
    ASSERT_NEAR(length, kSeconds * 1000, 100);
    mouse(view, QEvent::MouseButtonPress, pointAt(view, 0.25, big - 20));
    ASSERT_TRUE(view.drag());
    EXPECT_NEAR(*view.drag(), 0.25, 1e-9);
    // The distance from the centre changes along the drag, from 160 to 180 and then 190 px, yet
    // only the angle sets the progress.
    mouse(view, QEvent::MouseMove, pointAt(view, 0.4, big));
    mouse(view, QEvent::MouseMove, pointAt(view, 0.5, big + 10));
    EXPECT_NEAR(view.progress(), 0.5, 1e-9) << "the ring follows the finger";
    mouse(view, QEvent::MouseButtonRelease, pointAt(view, 0.5, big + 10));
    EXPECT_FALSE(view.drag());
    ASSERT_TRUE(view.seekTarget());
    // The target is kept in whole milliseconds: half of a 3000 ms clip gives 1500, which the
    // player then reports as about 1.5 s.
    EXPECT_DOUBLE_EQ(*view.seekTarget(), std::round(length / 2));
    ASSERT_TRUE(spinUntil([&] { return std::abs(view.player()->position() - length / 2000) < 0.1; }));

    // Across the top: from 0.95 the finger jumps to 0.05; the drag stays.
    mouse(view, QEvent::MouseButtonPress, pointAt(view, 0.95, big));
    mouse(view, QEvent::MouseMove, pointAt(view, 0.05, big));
    ASSERT_TRUE(view.drag());
    EXPECT_NEAR(*view.drag(), 0.95, 1e-9);
    // The jump is measured from the held 0.95, not from the finger's last place. 0.95 to 0.7 is a
    // quarter turn and is taken; 0.05 to 0.7 would be 0.65 and refused.
    mouse(view, QEvent::MouseMove, pointAt(view, 0.7, big));
    EXPECT_NEAR(*view.drag(), 0.7, 1e-9) << "back within half a turn";
    mouse(view, QEvent::MouseButtonRelease, pointAt(view, 0.7, big));
    EXPECT_DOUBLE_EQ(*view.seekTarget(), std::round(0.7 * length));

    // Just inside the band's inner edge and just outside it, at the new side.
    mouse(view, QEvent::MouseButtonPress, pointAt(view, 0.6, big - 34));
    EXPECT_TRUE(view.drag());
    mouse(view, QEvent::MouseButtonRelease, pointAt(view, 0.6, big - 34));
    // The player has been paused since before the drags, so a release mistaken for a tap would
    // have set it playing.
    EXPECT_FALSE(view.player()->playing()) << "a drag is never a tap";
    // One pixel further in, 145 px from the centre, is outside the band, so this press and its
    // release make a tap that ends the pause.
    mouse(view, QEvent::MouseButtonPress, pointAt(view, 0.6, big - 35));
    EXPECT_FALSE(view.drag());
    mouse(view, QEvent::MouseButtonRelease, pointAt(view, 0.6, big - 35));
    ASSERT_TRUE(spinUntil([&] { return view.player()->playing(); })) << "that press was a tap: it plays on";
}

TEST_F(Circles, ReportsFromBeforeASeekAreIgnoredForUpToASecondAndTheClockMovesTheRing) {
    ScrollList list(500);
    CircleAttachment &view = place(circle(40), list);
    withSoundHeld(view);
    MediaPlayer &player = *view.player();
    // Lets reports still on their way from the real player arrive now, so that those emitted by
    // hand below are the ones that count.
    spinFor(100);
    FrameClock &clock = services->providers.frameClock();
    const double length = view.length();
    const double big = view.side() / 2;

    // Seek to half; nothing reaches the view from the player in between.
    mouse(view, QEvent::MouseButtonPress, pointAt(view, 0.25, big));
    mouse(view, QEvent::MouseMove, pointAt(view, 0.5, big));
    mouse(view, QEvent::MouseButtonRelease, pointAt(view, 0.5, big));
    const double target = std::round(length / 2);
    // Reports are in seconds, so this is 100 ms, far from the target near 1500. The step of 0
    // afterwards runs a frame without letting time pass.
    emit player.positionChanged(0.1);
    clock.step(0);
    EXPECT_NEAR(view.progress(), target / length, 1e-9) << "a report from before the seek";
    clock.step(999);
    emit player.positionChanged(0.1);
    clock.step(0);
    EXPECT_NEAR(view.progress(), target / length, 1e-9) << "still within the second";
    // About 2100 ms for a target of 1500: a report 600 ms off still counts as near, ends the
    // waiting and sets the ring to about 0.7.
    emit player.positionChanged((target + 600) / 1000);
    EXPECT_FALSE(view.seekTarget()) << "the first report near the target clears it";
    clock.step(0);
    EXPECT_NEAR(view.progress(), (target + 600) / length, 1e-9);

    // A second seek; a second later the old report counts again.
    mouse(view, QEvent::MouseButtonPress, pointAt(view, 0.5, big));
    mouse(view, QEvent::MouseMove, pointAt(view, 0.75, big));
    mouse(view, QEvent::MouseButtonRelease, pointAt(view, 0.75, big));
    // The step of 999 above was still within the limit; at 1000 it is over, so a report of 300 ms
    // is believed although the target was about 2250.
    clock.step(1000);
    emit player.positionChanged(0.3);
    clock.step(0);
    EXPECT_NEAR(view.progress(), 300 / length, 1e-9);

    // Between reports the ring moves with the frame clock while it plays.
    emit player.playingChanged(true);
    clock.step(0);
    const double from = view.progress() * length;
    clock.step(500);
    EXPECT_NEAR(view.progress(), (from + 500) / length, 1e-9);
    EXPECT_EQ(view.elapsedText(), formatDuration((from + 500) / 1000));
    clock.step(100'000);
    EXPECT_DOUBLE_EQ(view.progress(), 1) << "held to the length";
}

TEST_F(Circles, APlayersDurationOfZeroOrADayUsesTheReferencesDur) {
    ScrollList list(500);
    // The reference says 2.5 s while the clip lasts about 3, so the length tells which of the two
    // sources is in use.
    CircleAttachment &view = place(circle(50, 2.5), list);
    withSoundHeld(view);
    MediaPlayer &player = *view.player();
    struct Case {
        double reported;
        double length;
    };
    // The player's duration must be above 0 and below 86,400 s. A refused one brings back the
    // reference's 2500 ms and does not keep the length known before; 86,399.5 s is just short
    // enough.
    const Case cases[] = {{0, 2500}, {86'400, 2500}, {90'000, 2500}, {86'399.5, 86'399'500}, {3, 3000}};
    for (const Case &c : cases) {
        emit player.durationChanged(c.reported);
        EXPECT_DOUBLE_EQ(view.length(), c.length) << c.reported;
    }
}

TEST_F(Circles, BadDurationsOfAReferenceFallBackWithoutAnOverflow) {
    ScrollList list(500);
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::optional<double> dur;
        double length;
    };
    // A missing, zero, negative or non-finite duration gives 0. 1e306 is finite, but times 1000 it
    // exceeds the largest double and gives 0 too, while 1e300 still fits. 2.0004 s becomes 2000
    // whole milliseconds.
    const Case cases[] = {{std::nullopt, 0},
                          {0.0, 0},
                          {-4.0, 0},
                          {std::numeric_limits<double>::quiet_NaN(), 0},
                          {inf, 0},
                          {1e306, 0},
                          {1e300, 1e303},
                          {2.0004, 2000}};
    bob->prefs().setAutoplayCircles(false);
    for (const Case &c : cases) {
        const ChatMessage m(chatId, QStringLiteral("local-dur"), 0, 0, 1, std::nullopt, false, std::nullopt,
                            MsgStatus::sending);
        MediaRef ref;
        ref.dur = c.dur;
        // Built directly, so that the reference can hold values no clip has. Grabbing it
        // afterwards runs the painting with these lengths as well.
        CircleAttachment view(services->providers, m, ref, 220, 360, list.viewport());
        view.show();
        EXPECT_DOUBLE_EQ(view.length(), c.length);
        (void)view.grab();
    }
}

TEST_F(Circles, ASilentStartAndATapRacingLeaveOneLivePlayerWithSound) {
    const ChatMessage m = circle(60);
    // Must be set before the view is placed: the delay keeps the silent start's fetch open long
    // enough for the tap to land in the middle of it.
    delayGets(QStringLiteral("/api/media/") + m.media()->id, 500);
    ScrollList list(500);
    CircleAttachment &view = place(m, list);
    ASSERT_TRUE(spinUntil([&] { return CircleAttachment::silentNow() == 1; })) << "the silent start fetches";
    tap(view);
    EXPECT_TRUE(view.busy());
    ASSERT_TRUE(spinUntil([&] { return !view.busy() && view.player(); }));
    // Time for the silent start's own result to arrive late; if it were not dropped, a second
    // player would be found among the children.
    spinFor(300);
    EXPECT_EQ(view.findChildren<MediaPlayer *>().size(), 1) << "one live player";
    EXPECT_TRUE(view.withSound()) << "the tap's player stays";
    EXPECT_EQ(CircleAttachment::silentNow(), 0);
}

TEST_F(Circles, APurgedCircleStaysStillAndATapShowsTheSnack) {
    const ChatMessage m = circle(70);
    // Purged before the view exists, so its first fetch already fails.
    control(QStringLiteral("/control/media/%1/purge").arg(m.media()->id), Json::object());
    ScrollList list(500);
    CircleAttachment &view = place(m, list);
    // A count of 0 also holds before anything has started, so the request seen by the server
    // proves that the silent start was tried and then given up.
    ASSERT_TRUE(spinUntil([&] { return getsOf(m.media()->id) >= 1 && CircleAttachment::silentNow() == 0; }));
    spinFor(200);
    EXPECT_FALSE(view.player());
    EXPECT_TRUE(snackOver(view).isEmpty()) << "a failed silent start says nothing";

    tap(view);
    ASSERT_TRUE(spinUntil([&] { return snackOver(view).startsWith(QStringLiteral("Не удалось воспроизвести: ")); }))
        << snackOver(view).toStdString();
    EXPECT_FALSE(view.player());
    EXPECT_FALSE(view.busy());
}

TEST_F(Circles, BytesNoPlayerOpensAreDroppedSilentlyAndATapShowsTheError) {
    ChatMessage m(chatId, QStringLiteral("local-bad"), 0, 0, 1, std::nullopt, false, std::nullopt, MsgStatus::sending);
    MediaRef ref;
    ref.mime = QStringLiteral("video/mp4");
    ref.size = 4000;
    Json extra = Json::object();
    extra["media"] = ref.toJson();
    m.content = MessageContent(QStringLiteral("circle"), {}, std::nullopt, extra);
    // The message carries its own bytes, as many as the reference says, so size and type look
    // right and only opening them can fail.
    m.bytes = QByteArray(4000, 'x');
    ScrollList list(500);
    CircleAttachment &view = place(m, list);
    ASSERT_TRUE(spinUntil([&] { return view.onScreen(); }));
    // The silent start counts from the moment the view shows until its player's error stops it.
    EXPECT_TRUE(spinUntil([&] { return CircleAttachment::silentNow() == 0 && !view.player(); }))
        << "the player's error stops it";
    EXPECT_TRUE(snackOver(view).isEmpty());
    EXPECT_EQ(CircleAttachment::silentNow(), 0);

    tap(view);
    ASSERT_TRUE(spinUntil([&] { return snackOver(view).startsWith(QStringLiteral("Не удалось воспроизвести: ")); }));
    ASSERT_TRUE(spinUntil([&] { return !view.player(); }));
}

} // namespace
} // namespace tazu::test
