/*
 * Checks application-wide scaling on a real window: a factor changes the logical size and the
 * pixel ratio together, so the window keeps its place on screen. Each test starts from an exposed
 * 1000 × 800 window at factor 1, and the destructor returns to 1.
 */
#include "app/ui/appearance/view/ui_scale.h"

#include <QPixmap>
#include <QTest>
#include <QWidget>
#include <QtGui/private/qhighdpiscaling_p.h>

#include <gtest/gtest.h>

namespace tazu {
namespace {

class UiScaleTest : public ::testing::Test {
protected:
    UiScaleTest() {
        window.resize(1000, 800);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
    // Qt's scaling is shared by the whole process, so a factor left behind would reach the next
    // test. This body runs before the window and the scale are destroyed.
    ~UiScaleTest() override { scale.setScale(1); }

    UiScale scale;
    QWidget window;
};

TEST_F(UiScaleTest, AQuarterMoreLaysTheContentOutSmallerAndDrawsItLarger) {
    scale.setScale(1.25);
    EXPECT_DOUBLE_EQ(scale.factor(), 1.25);
    // 1000 / 1.25 = 800 and 800 / 1.25 = 640; the grab multiplies back to 1000 × 800.
    EXPECT_EQ(window.size(), QSize(800, 640));
    EXPECT_DOUBLE_EQ(window.devicePixelRatioF(), 1.25);
    const QPixmap shot = window.grab();
    EXPECT_EQ(shot.size(), QSize(1000, 800));

    scale.setScale(1);
    EXPECT_EQ(window.size(), QSize(1000, 800));
    EXPECT_DOUBLE_EQ(window.devicePixelRatioF(), 1.0);
}

TEST_F(UiScaleTest, BackAtOneTextIsHintedAsAtAFreshStart) {
    scale.setScale(1.25);
    EXPECT_TRUE(QHighDpiScaling::isActive());
    scale.setScale(1);
    // Qt's font database leaves text unhinted while its scaling is active.
    EXPECT_FALSE(QHighDpiScaling::isActive());
    EXPECT_DOUBLE_EQ(window.devicePixelRatioF(), 1.0);
    scale.setScale(0.8);
    EXPECT_TRUE(QHighDpiScaling::isActive()) << "a factor again scales";
    EXPECT_NEAR(window.devicePixelRatioF(), 0.8, 1e-4);
}

TEST_F(UiScaleTest, AFactorWithinHalfAPercentOfOneLeavesEverythingAlone) {
    scale.setScale(1.004);
    EXPECT_DOUBLE_EQ(scale.factor(), 1.0);
    EXPECT_EQ(window.size(), QSize(1000, 800));
    EXPECT_DOUBLE_EQ(window.devicePixelRatioF(), 1.0);
}

TEST_F(UiScaleTest, WindowsOpenedLaterAreScaledToo) {
    scale.setScale(0.8);
    QWidget later;
    later.resize(400, 300);
    later.show();
    (void)QTest::qWaitForWindowExposed(&later);
    EXPECT_NEAR(later.devicePixelRatioF(), 0.8, 1e-4);
    // The size was set after scaling, so it stays 400 × 300 logically and grabs as 400 × 0.8 by
    // 300 × 0.8.
    EXPECT_EQ(later.grab().size(), QSize(320, 240));
}

} // namespace
} // namespace tazu
