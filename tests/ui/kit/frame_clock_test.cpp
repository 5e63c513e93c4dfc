// The frame clock: held still, time moves and frames come only when stepped,
// and only running tickers hear them; live, it ticks while a ticker runs.

#include "app/ui/kit/frame_clock.h"

#include <QTest>

#include <gtest/gtest.h>

namespace tazu {
namespace {

TEST(FrameClock, HeldStillItMovesOnlyWhenSteppedAndTicksOnlyRunningTickers) {
    FrameClock clock;
    clock.holdStill();
    const qint64 start = clock.now();
    int first = 0;
    int second = 0;
    QObject owner;
    FrameTicker a(clock, [&] { ++first; }, &owner);
    FrameTicker b(clock, [&] { ++second; }, &owner);
    a.start();
    a.start();
    clock.step(40);
    EXPECT_EQ(clock.now(), start + 40);
    EXPECT_EQ(first, 1) << "started twice, ticked once";
    EXPECT_EQ(second, 0);
    b.start();
    a.stop();
    clock.step(-5);
    EXPECT_EQ(clock.now(), start + 40) << "time never runs back";
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

TEST(FrameClock, LiveItTicksWhileATickerRunsAndTimeGoesOn) {
    FrameClock clock;
    int frames = 0;
    QObject owner;
    FrameTicker ticker(clock, [&] { ++frames; }, &owner);
    const qint64 start = clock.now();
    ticker.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames >= 3; }, 5000));
    EXPECT_GT(clock.now(), start);
    ticker.stop();
    const int stopped = frames;
    QTest::qWait(100);
    EXPECT_EQ(frames, stopped);
}

} // namespace
} // namespace tazu
