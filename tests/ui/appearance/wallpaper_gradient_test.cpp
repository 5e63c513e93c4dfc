/*
 * Checks how colour-only wallpapers are painted and when they move. Painting is tested along two
 * paths: paintAt() calls the painter straight on an image, while the other tests build a
 * WallpaperView, look at the widget behind content() and grab its pixels. Movement is read from
 * that same widget while visibility, thumbnail mode or reduced motion changes. Reduced motion is a
 * switch shared by all gradients in the process, so the fixture turns it off again after each
 * test.
 */
#include "wallpaper_world.h"

#include "ui/support/screen_checks.h"

#include "app/ui/kit/animation.h"
#include "app/ui/widgets/wallpaper/gradient_painter.h"
#include "app/ui/widgets/wallpaper/moving_gradient.h"

#include <QPainter>

namespace tazu::test {
namespace {

constexpr QSize kGradientArea(400, 300);
constexpr QRgb kRed = 0xFFE04040;
constexpr QRgb kBlue = 0xFF3050D0;
constexpr QRgb kGreen = 0xFF40B060;
constexpr QRgb kYellow = 0xFFE0D040;

// Paints without a widget, so the result holds only what the painter drew. The fill is needed
// because a new QImage has undefined pixels, and a transparent start lets a test read the painted
// alpha.
QImage paintAt(const QList<QRgb> &colors, double phase, QSize size = kGradientArea) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    GradientPainter::paint(painter, size, colors, phase);
    return image;
}

Wallpaper colours(QList<QRgb> list, bool animated) {
    Wallpaper w;
    w.colors = std::move(list);
    w.animated = animated;
    return w;
}

class GradientTest : public WallpaperWorld {
protected:
    // Runs even when an ASSERT has left the test early, so a test that turned reduced motion on
    // cannot stop the gradients of the next one.
    void TearDown() override { Animation::setReducedMotion(false); }
};

TEST_F(GradientTest, OneColourPaintsSolidEvenWhenAnimated) {
    auto view = show(colours({kGreen}, true), kGradientArea);
    EXPECT_TRUE(qobject_cast<GradientPainter *>(view->content()));
    const QImage image = grab(*view);
    // The four corners and the middle: in a 400 × 300 image the last column is 399 and the last
    // row 299.
    for (const QPoint p : {QPoint(0, 0), QPoint(399, 0), QPoint(200, 150), QPoint(0, 299), QPoint(399, 299)}) {
        EXPECT_EQ(image.pixel(p), kGreen) << p.x() << "," << p.y();
    }
}

TEST_F(GradientTest, TwoStillColoursRunDiagonallyFromTheTopRight) {
    auto view = show(colours({kRed, kBlue}, false), kGradientArea);
    const QImage image = grab(*view);
    EXPECT_TRUE(near(image.pixel(399, 0), kRed));
    EXPECT_TRUE(near(image.pixel(0, 299), kBlue));
    // The other corners project onto the line from the top right at
    // 400² / (400² + 300²) and 300² / (400² + 300²) of the way.
    const auto along = [](double t) {
        // Mixes each channel on its own. At t = 0.64 red is 224 - 176 × 0.64 = 111, green 64 + 16
        // × 0.64 = 74 and blue 64 + 144 × 0.64 = 156.
        return qRgb(qRound(qRed(kRed) + (qRed(kBlue) - qRed(kRed)) * t),
                    qRound(qGreen(kRed) + (qGreen(kBlue) - qGreen(kRed)) * t),
                    qRound(qBlue(kRed) + (qBlue(kBlue) - qBlue(kRed)) * t));
    };
    EXPECT_TRUE(near(image.pixel(0, 0), along(0.64)));
    EXPECT_TRUE(near(image.pixel(399, 299), along(0.36)));
}

TEST_F(GradientTest, TheFirstBlobOfThreeIsCentredOnTheRightEdgeNearTheTop) {
    // A half-transparent first colour: the blob adds to the fill's alpha,
    // most where its centre is.
    const QImage image = paintAt({0x80E04040, 0x00000000, 0x00000000}, 0);
    // Looks down the right edge for the most opaque row. The strict comparison keeps the topmost
    // of equal rows.
    int bestRow = 0;
    for (int y = 0; y < kGradientArea.height(); ++y) {
        if (qAlpha(image.pixel(kGradientArea.width() - 1, y)) > qAlpha(image.pixel(kGradientArea.width() - 1, bestRow))) {
            bestRow = y;
        }
    }
    // 0.12 × 300 is row 36, so rows 33 to 39 pass.
    EXPECT_NEAR(bestRow, 0.12 * kGradientArea.height(), 3);
    const int row = qRound(0.12 * kGradientArea.height());
    // The column alone would also fit a band across the whole width; being stronger at x = 399
    // than at x = 200 ties the centre to the edge.
    EXPECT_GT(qAlpha(image.pixel(kGradientArea.width() - 1, row)), qAlpha(image.pixel(kGradientArea.width() / 2, row)));
}

TEST_F(GradientTest, PhaseOneLooksLikePhaseZero) {
    const QList<QRgb> four{kRed, kBlue, kGreen, kYellow};
    EXPECT_EQ(differingPixels(paintAt(four, 0), paintAt(four, 1)), 0);
    // Guards the check above: a painter that ignored the phase would pass that one, but not this.
    // A quarter turn must change more than 1000 of the 120000 pixels.
    EXPECT_GT(differingPixels(paintAt(four, 0), paintAt(four, 0.25)), 1000);
}

// Movement needs three things together: at least two colours, the animated flag and a full-size
// view. The cases take away one of them at a time.
TEST_F(GradientTest, WhatMovesAndWhatStandsStill) {
    const struct {
        Wallpaper wallpaper;
        bool thumbnail;
        bool moving;
    } cases[] = {
        {colours({kRed, kBlue}, true), false, true},
        {colours({kRed, kBlue, kGreen}, true), false, true},
        {colours({kRed, kBlue}, true), true, false},
        {colours({kRed, kBlue, kGreen, kYellow}, true), true, false},
        {colours({kRed, kBlue, kGreen}, false), false, false},
        {colours({kRed}, true), false, false},
    };
    for (const auto &c : cases) {
        auto view = show(c.wallpaper, kGradientArea, c.thumbnail);
        auto *moving = qobject_cast<MovingGradient *>(view->content());
        // The cast gives null when the content is another kind of widget, and that counts as
        // standing still. The table therefore fixes the behaviour, not which widget does the job.
        EXPECT_EQ(moving && moving->isMoving(), c.moving)
            << c.wallpaper.colors.size() << " colours, thumbnail " << c.thumbnail;
    }
}

TEST_F(GradientTest, ReducedMotionStopsEveryMovingGradientAndLiftingItRestartsThem) {
    auto first = show(colours({kRed, kBlue}, true), kGradientArea);
    auto second = show(colours({kRed, kBlue, kGreen, kYellow}, true), kGradientArea);
    // Only for views known to hold a MovingGradient, since the cast is used without a null check.
    const auto moving = [](WallpaperView &view) { return qobject_cast<MovingGradient *>(view.content())->isMoving(); };
    // Without this the checks for stopping would also pass for gradients that had never started.
    ASSERT_TRUE(moving(*first) && moving(*second));
    Animation::setReducedMotion(true);
    EXPECT_FALSE(moving(*first));
    EXPECT_FALSE(moving(*second));
    // At rest it shows phase 0.
    EXPECT_EQ(qobject_cast<MovingGradient *>(second->content())->phase(), 0);
    Animation::setReducedMotion(false);
    EXPECT_TRUE(moving(*first));
    EXPECT_TRUE(moving(*second));
}

// The gradient must follow the switch from its construction on, not only once it has begun to
// move; otherwise it would stay still here after the switch is lifted.
TEST_F(GradientTest, AMovingGradientBuiltUnderReducedMotionStartsWhenItIsLifted) {
    Animation::setReducedMotion(true);
    auto view = show(colours({kRed, kBlue, kGreen}, true), kGradientArea);
    auto *gradient = qobject_cast<MovingGradient *>(view->content());
    ASSERT_TRUE(gradient);
    EXPECT_FALSE(gradient->isMoving());
    Animation::setReducedMotion(false);
    EXPECT_TRUE(gradient->isMoving());
}

TEST_F(GradientTest, AHiddenWallpaperRunsNoTimer) {
    // Built directly instead of through show(), so that its state before the first view.show() can
    // be checked.
    WallpaperView view(loader, colours({kRed, kBlue, kGreen}, true), false);
    view.resize(kGradientArea);
    auto *gradient = qobject_cast<MovingGradient *>(view.content());
    ASSERT_TRUE(gradient);
    EXPECT_FALSE(gradient->isMoving());
    view.show();
    EXPECT_TRUE(gradient->isMoving());
    view.hide();
    EXPECT_FALSE(gradient->isMoving());
}

TEST_F(GradientTest, TheMovingFrameFollowsThePhase) {
    auto view = show(colours({kRed, kBlue, kGreen, kYellow}, true), kGradientArea);
    auto *gradient = qobject_cast<MovingGradient *>(view->content());
    // The phase is set by hand before each grab, so the frames compared do not depend on how much
    // time has passed. 0.1 and 0.6 lie half a loop apart.
    gradient->setPhase(0.1);
    const QImage early = grab(*view);
    gradient->setPhase(0.6);
    EXPECT_GT(differingPixels(early, grab(*view)), 1000);
    gradient->setPhase(1.0);
    const QImage end = grab(*view);
    gradient->setPhase(0.0);
    EXPECT_EQ(differingPixels(end, grab(*view), kRasterShade), 0) << "the loop has no seam";
}

} // namespace
} // namespace tazu::test
