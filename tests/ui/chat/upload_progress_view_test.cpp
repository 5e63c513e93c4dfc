// The upload bar and text under an attachment, painted offscreen.

#include "app/ui/widgets/bubble/upload_progress_view.h"

#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/linear_progress.h"
#include "ui/kit/kit_fixture.h"

#include <QImage>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

// Near enough: anti-aliasing and colour rounding differ between machines.
bool near(QColor a, QColor b, int tolerance = 24) {
    // Each channel is compared on its own and alpha is ignored, so a colour that is 24 off in red,
    // green and blue at once still passes.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

class UploadProgressViewTest : public KitFixture {
protected:
    // Shows the view and lets pending events run before the grab, so the picture is taken from a
    // view that has had its show and layout events. The bar and label checks in the tests come
    // after this call for the same reason.
    QImage paint(UploadProgressView &view) {
        view.show();
        QApplication::processEvents();
        return view.grab().toImage();
    }
    [[nodiscard]] QColor primary() const { return kit::colour(ThemeManager::of(&window).scheme.primary); }

    // Bar from x = 4 to width - 4, at y = 5..7.
    static constexpr int kBarY = 6;
};

TEST_F(UploadProgressViewTest, FillFollowsTheFraction) {
    UploadProgressView view(UploadProgress{UploadPhase::uploading, 512, 2048}, &window);
    // The width is chosen for round numbers: 208 less 4 on each side leaves the 200 px bar, and
    // 512 of 2048 is a quarter of it.
    view.resize(208, view.heightForWidth(208));
    const QImage image = paint(view);
    ASSERT_TRUE(view.bar().value().has_value());
    EXPECT_DOUBLE_EQ(*view.bar().value(), 0.25);
    // 200 px of bar: filled to 50, the track after it.
    EXPECT_TRUE(near(image.pixelColor(4 + 10, kBarY), primary()));
    // The fill runs from x = 4 to 54. The samples at 14 and 49 lie inside it, those at 64 and 194
    // on the track, and none sits so near the edge that anti-aliasing could decide the result.
    EXPECT_TRUE(near(image.pixelColor(4 + 45, kBarY), primary()));
    EXPECT_FALSE(near(image.pixelColor(4 + 60, kBarY), primary()));
    EXPECT_FALSE(near(image.pixelColor(4 + 190, kBarY), primary()));
    EXPECT_EQ(view.labelLines(), QStringList{QStringLiteral("Отправлено 512 Б из 2.0 КБ")});
}

TEST_F(UploadProgressViewTest, ConfirmingMovesWithoutALevel) {
    // With reduced motion on there might be no running animation to find, so the test sets the
    // switch itself and does not rely on what an earlier test left.
    Animation::setReducedMotion(false);
    UploadProgressView view(UploadProgress{UploadPhase::confirming, 2048, 2048}, &window);
    view.resize(408, view.heightForWidth(408));
    (void)paint(view);
    EXPECT_FALSE(view.bar().value().has_value());
    QVariantAnimation *moving = runningAnimation(view);
    ASSERT_NE(moving, nullptr);
    // Puts the animation at a given time by hand and returns the first column of the bar in the
    // primary colour, or -1 when there is none. No events run between setting the time and the
    // grab, so the machine's speed does not matter.
    const auto segmentAt = [&](int ms) {
        moving->setCurrentTime(ms);
        const QImage image = view.grab().toImage();
        int first = -1;
        for (int x = 4; x < 404; ++x) {
            if (near(image.pixelColor(x, kBarY), primary())) {
                first = x;
                break;
            }
        }
        return first;
    };
    const int early = segmentAt(600);
    const int later = segmentAt(1200);
    // This also rules out the -1 of a bar with no segment, which would otherwise let the
    // comparison below pass.
    EXPECT_GE(early, 4);
    EXPECT_GT(later, early) << "the segment moves to the right";
    EXPECT_EQ(view.labelLines(), QStringList{QStringLiteral("Передано 2.0 КБ — жду подтверждения")});
}

TEST_F(UploadProgressViewTest, LabelTakesTwoLinesAtMost) {
    UploadProgressView view(UploadProgress{UploadPhase::confirming, 0, 209'715'200}, &window);
    const int narrow = 60;
    view.resize(narrow, view.heightForWidth(narrow));
    (void)paint(view);
    const QStringList lines = view.labelLines();
    EXPECT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.back().endsWith(QChar(0x2026))) << "the rest is cut with an ellipsis";
    const int lineHeight = static_cast<int>(std::ceil(QFontMetricsF(kit::font(12)).lineSpacing()));
    // From the top: 5 px above the bar, 3 for the bar itself (y = 5..7), a gap of 4, two text
    // lines each rounded up to whole pixels, and 5 below.
    EXPECT_EQ(view.height(), 5 + 3 + 4 + 2 * lineHeight + 5);
}

} // namespace
} // namespace tazu::test
