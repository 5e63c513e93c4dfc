/*
 * Pins the eased curves to figures computed elsewhere, then checks that Animation follows them,
 * wakes in steps and obeys a pause. The first test calls curveAt alone, and the next expects one
 * of the same easeOut figures from a running animation. To reach an exact moment that test moves
 * the QVariantAnimation found among the Animation's children, so only the stepping loop waits on
 * real time.
 */
#include "app/ui/kit/animation.h"

#include <QCoreApplication>
#include <QList>
#include <QTest>
#include <QVariantAnimation>

#include <algorithm>

#include <gtest/gtest.h>

namespace tazu {
namespace {

struct CurveCase {
    Curve curve;
    double t;
    double value;
};

// Worked out apart from the program: bisection on the curve's x to 200 steps.
const CurveCase kCases[] = {
    {Curve::easeOutCubic, 0.1, 0.275687},  {Curve::easeOutCubic, 0.25, 0.600300}, {Curve::easeOutCubic, 0.5, 0.875094},
    {Curve::easeOutCubic, 0.75, 0.976024}, {Curve::easeOutCubic, 0.9, 0.996627},  {Curve::easeOut, 0.1, 0.160572},
    {Curve::easeOut, 0.25, 0.378138},      {Curve::easeOut, 0.5, 0.684643},       {Curve::easeOut, 0.75, 0.906535},
    {Curve::easeOut, 0.9, 0.982973},       {Curve::easeInOut, 0.1, 0.019722},     {Curve::easeInOut, 0.25, 0.129162},
    {Curve::easeInOut, 0.5, 0.5},          {Curve::easeInOut, 0.75, 0.870838},    {Curve::easeInOut, 0.9, 0.980278},
};

TEST(Curves, TheChatCurvesMatchTheirBeziersAndEndExactly) {
    for (const CurveCase &c : kCases) {
        EXPECT_NEAR(curveAt(c.curve, c.t), c.value, 1e-6) << int(c.curve) << " at " << c.t;
    }
    for (const Curve curve : {Curve::easeOutCubic, Curve::easeOut, Curve::easeInOut}) {
        EXPECT_EQ(curveAt(curve, 0), 0.0);
        EXPECT_EQ(curveAt(curve, 1), 1.0);
        // Times outside 0 to 1 are held to the nearer end, so a late or early frame cannot
        // overshoot.
        EXPECT_EQ(curveAt(curve, -0.5), 0.0);
        EXPECT_EQ(curveAt(curve, 2), 1.0);
    }
}

TEST(Curves, TheAnimationRunsAlongTheCurve) {
    QObject owner;
    Animation animation(&owner);
    double seen = -1;
    animation.start(0, 100, std::chrono::milliseconds(1000), Curve::easeOut, [&](double v) { seen = v; });
    auto *driver = animation.findChild<QVariantAnimation *>();
    ASSERT_NE(driver, nullptr);
    driver->setCurrentTime(250);
    // A quarter of the way easeOut gives 0.378138, which over the range 0 to 100 is 37.8138.
    EXPECT_NEAR(seen, 37.8138, 1e-3);
    driver->setCurrentTime(1000);
    EXPECT_DOUBLE_EQ(seen, 100);
}

TEST(Curves, AStepLoopWakesOnlyAsItsShownValueMovesAStep) {
    // One cycle rises during its first half and rests at 1 for the second: t = 0.25 shows 0.5, and
    // t = 0.5 or later shows 1.
    QObject owner;
    Animation animation(&owner);
    // Steps of a quarter over an eased half cycle: slow at the ends, fast
    // in the middle, where a loop woken every frame would step ~25 times.
    const auto shown = [](double t) { return curveAt(Curve::easeInOut, std::min(1.0, 2 * t)); };
    QList<double> steps;
    animation.loopInSteps(std::chrono::milliseconds(800), shown, 0.25, [&](double t) { steps.append(t); });
    EXPECT_TRUE(animation.isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!steps.isEmpty() && shown(steps.last()) >= 0.75, 10000);
    ASSERT_LE(steps.size(), 4) << "the start, then a step each quarter";
    // Steps can come late but not early, so only a lower bound holds; 1e-9 leaves room for
    // rounding.
    for (qsizetype i = 1; i < steps.size(); ++i) {
        EXPECT_GE(shown(steps[i]) - shown(steps[i - 1]), 0.25 - 1e-9) << i;
    }
    animation.stop();
    EXPECT_FALSE(animation.isRunning());
}

TEST(Curves, APauseHoldsEveryAnimationUnderItsOwnerUntilLifted) {
    QObject owner;
    QObject inner(&owner);
    QObject elsewhere;
    // The held animations belong to a child of the owner, so the pause has to reach below its
    // direct children.
    auto *looping = new Animation(&inner);
    auto *free = new Animation(&elsewhere);
    auto *stepping = new Animation(&inner);
    looping->loop(std::chrono::milliseconds(1000), [](double) {});
    free->loop(std::chrono::milliseconds(1000), [](double) {});
    stepping->loopInSteps(std::chrono::milliseconds(1000), [](double t) { return t; }, 0.1, [](double) {});
    Animation::setPausedUnder(owner, true);
    EXPECT_FALSE(looping->isRunning());
    EXPECT_FALSE(stepping->isRunning());
    EXPECT_TRUE(free->isRunning()) << "only what the owner holds";

    // One started under the held owner waits too.
    auto *later = new Animation(&inner);
    later->start(0, 1, std::chrono::milliseconds(500), Curve::linear, [](double) {});
    EXPECT_FALSE(later->isRunning());
    const auto *driver = later->findChild<QVariantAnimation *>();
    // Paused rather than stopped: the start was accepted, and lifting the pause lets it run
    // without a second start.
    EXPECT_EQ(driver->state(), QAbstractAnimation::Paused);

    Animation::setPausedUnder(owner, false);
    EXPECT_TRUE(looping->isRunning());
    EXPECT_TRUE(stepping->isRunning());
    EXPECT_TRUE(later->isRunning());
}

} // namespace
} // namespace tazu
