/*
 * Checks a round, clickable colour swatch by rendering it to an image, by clicking it and by
 * reading its preset colours. The rendering test draws the swatch over a grey ground and counts
 * the pixels near its centre that match the expected mark colour, before and after selection, so
 * that the gain is the check mark itself. The fixture's theme outlives the swatches, which are
 * local to the test bodies.
 */
#include "app/ui/kit/theme_manager.h"
#include "app/ui/widgets/swatch.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace tazu::test {
namespace {

class SwatchTest : public ::testing::Test {
protected:
    ThemeManager theme{[]() -> QCoro::Task<std::optional<bool>> { co_return std::nullopt; }};
};

// How many pixels near the centre are close to `colour`.
int centrePixelsNear(const QImage &image, QRgb colour) {
    int count = 0;
    for (int y = 13; y < 29; ++y) {
        for (int x = 13; x < 29; ++x) {
            const QRgb p = image.pixel(x, y);
            // Each channel may differ by up to 23, so the grey ground of 128 counts as neither
            // black nor white.
            count += std::abs(qRed(p) - qRed(colour)) < 24 && std::abs(qGreen(p) - qGreen(colour)) < 24 &&
                     std::abs(qBlue(p) - qBlue(colour)) < 24;
        }
    }
    return count;
}

// The swatch drawn over grey, so an unfilled one shows no white of its own.
QImage onGrey(Swatch &swatch) {
    QImage image(swatch.size(), QImage::Format_RGB32);
    image.fill(qRgb(128, 128, 128));
    // Leaving out DrawWindowBackground keeps the grey wherever the swatch itself paints nothing.
    swatch.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

TEST_F(SwatchTest, TheCheckMarkContrastsWithTheFirstColour) {
    struct Case {
        QList<QColor> colours;
        QRgb mark;
    };
    const QList<Case> cases{
        {{QColor(0xFFEB3B)}, qRgb(0, 0, 0)},                      // light yellow: black
        {{QColor(0xE6B94F)}, qRgb(255, 255, 255)},                // darker than 0.55: white
        {{QColor(0x2B3A55), QColor(0x0E1621)}, qRgb(255, 255, 255)}, // dark: white
        {{}, qRgb(255, 255, 255)},                                  // no colours: white
    };
    for (const Case &c : cases) {
        Swatch swatch;
        swatch.setColors(c.colours);
        const int before = centrePixelsNear(onGrey(swatch), c.mark);
        swatch.setSelected(true);
        const int after = centrePixelsNear(onGrey(swatch), c.mark);
        EXPECT_GT(after, before + 10) << c.colours.size();
    }
}

TEST_F(SwatchTest, OnlyTheCircleTakesClicks) {
    Swatch swatch;
    swatch.show();
    QSignalSpy clicks(&swatch, &QAbstractButton::clicked);
    QTest::mouseClick(&swatch, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(clicks.size(), 0);
    // The centre and a point 19 px above it both count, while (2, 2) above, about 27 px from the
    // centre, lies in the corner outside the circle.
    QTest::mouseClick(&swatch, Qt::LeftButton, {}, QPoint(21, 21));
    QTest::mouseClick(&swatch, Qt::LeftButton, {}, QPoint(21, 2));
    EXPECT_EQ(clicks.size(), 2);
    EXPECT_EQ(swatch.size(), QSize(Swatch::kSize, Swatch::kSize));
}

TEST_F(SwatchTest, TheRainbowRunsRedToPurple) {
    const QList<QColor> rainbow = Swatch::rainbow();
    ASSERT_EQ(rainbow.size(), 6);
    EXPECT_EQ(rainbow.first().rgb(), qRgb(0xF4, 0x43, 0x36));
    EXPECT_EQ(rainbow.last().rgb(), qRgb(0x9C, 0x27, 0xB0));
}

} // namespace
} // namespace tazu::test
