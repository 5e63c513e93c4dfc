/*
 * Exercises the dialog that pickColor opens inside the fixture's window, from the starting colour
 * to the value handed back. A test starts the pick, finds the dialog in the window's object tree,
 * moves its sliders by keys, reads the shown colour out of a grabbed image and closes the dialog.
 * After that runSync takes the result from the task, so a helper such as slide or swatch must run
 * before the closing press.
 */
#include "app/ui/widgets/pick_color.h"

#include "app/ui/kit/animation.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/slider.h"
#include "support/run_sync.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace tazu {
namespace {

using test::runSync;

// Drives the colour dialog as a user would: sliders by keys, buttons by clicks.
class PickColorTest : public ::testing::Test {
protected:
    // Reduced motion is a static setting shared by the whole process, so the destructor turns it
    // off again for later tests.
    PickColorTest() {
        Animation::setReducedMotion(true);
        window.resize(640, 560);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
    ~PickColorTest() override { Animation::setReducedMotion(false); }

    [[nodiscard]] Dialog *dialog() const { return window.findChild<Dialog *>(); }
    [[nodiscard]] QList<Slider *> sliders() const { return dialog()->findChildren<Slider *>(); }
    // 0 hue, 1 saturation, 2 brightness.
    void slide(int row, Qt::Key key, int times = 1) const {
        Slider *slider = sliders().at(row);
        for (int i = 0; i < times; ++i) {
            QTest::keyClick(slider, key);
        }
    }
    // Reads real pixels: half way across the sliders' parent and 28 px below its top, mapped into
    // the dialog's coordinates.
    [[nodiscard]] QRgb swatch() const {
        const QImage shot = dialog()->grab().toImage();
        QWidget *content = sliders().first()->parentWidget();
        const QPoint centre = content->mapTo(dialog(), QPoint(content->width() / 2, 28));
        return shot.pixel(centre);
    }
    // Action 0 cancels and gives none; action 1 confirms and gives the colour.
    void press(int action) const { QTest::mouseClick(dialog()->action(action), Qt::LeftButton); }

    QWidget window;
};

TEST_F(PickColorTest, TheDialogShowsTheInitialColourAndItsParts) {
    auto picked = pickColor(&window, 0xFF3390EC);
    ASSERT_NE(dialog(), nullptr);
    ASSERT_EQ(sliders().size(), 3);
    EXPECT_NEAR(sliders()[0]->value(), QColor(0x3390EC).hsvHueF() * 360, 0.01);
    EXPECT_EQ(sliders()[0]->maximum(), 360);
    EXPECT_EQ(sliders()[2]->maximum(), 1);
    EXPECT_EQ(qRgb(qRed(swatch()), qGreen(swatch()), qBlue(swatch())), qRgb(0x33, 0x90, 0xEC));
    EXPECT_EQ(dialog()->panel()->width(), 360 + 2 * 24);
    press(1);
    EXPECT_EQ(runSync(std::move(picked)), std::optional<QRgb>(0xFF3390EC));
}

TEST_F(PickColorTest, AGreyStaysGreyWhileOnlyTheHueMoves) {
    auto picked = pickColor(&window, 0xFF808080);
    // A grey has no hue of its own and starts at 0; a PageUp moves a tenth of the range, so three
    // give 3 × 36 = 108, the hue expected at the end.
    slide(0, Qt::Key_PageUp, 3);
    EXPECT_GT(sliders()[0]->value(), 100);
    EXPECT_EQ(swatch() & 0xFFFFFF, 0x808080u);
    // Saturation brings the chosen hue out.
    slide(1, Qt::Key_End);
    const QColor seen = QColor::fromRgb(swatch());
    EXPECT_NEAR(seen.hsvHueF() * 360, sliders()[0]->value(), 1.5);
    press(1);
    const std::optional<QRgb> result = runSync(std::move(picked));
    ASSERT_TRUE(result);
    EXPECT_NEAR(QColor::fromRgba(*result).hsvHueF() * 360, 108, 1);
}

TEST_F(PickColorTest, WhiteComesBackUnchangedWhenNothingMoves) {
    auto picked = pickColor(&window, 0xFFFFFFFF);
    press(1);
    EXPECT_EQ(runSync(std::move(picked)), std::optional<QRgb>(0xFFFFFFFF));
}

TEST_F(PickColorTest, NoBrightnessIsBlackAndRaisingItBringsTheColourBack) {
    auto picked = pickColor(&window, 0xFFE35D9B);
    const double hue = sliders()[0]->value();
    const double saturation = sliders()[1]->value();
    // Black holds neither hue nor saturation, so they couldn't come back unless the dialog kept
    // them apart from the colour it shows.
    slide(2, Qt::Key_Home);
    EXPECT_EQ(swatch() & 0xFFFFFF, 0u);
    slide(2, Qt::Key_End);
    const QColor back = QColor::fromRgb(swatch());
    EXPECT_NEAR(back.hsvHueF() * 360, hue, 1);
    EXPECT_NEAR(back.hsvSaturationF(), saturation, 0.01);
    EXPECT_EQ(back.value(), 255);
    press(1);
    (void)runSync(std::move(picked));
}

TEST_F(PickColorTest, CancelOrDismissGivesNone) {
    auto cancelled = pickColor(&window, 0xFF112233);
    slide(0, Qt::Key_PageUp);
    press(0);
    EXPECT_EQ(runSync(std::move(cancelled)), std::nullopt);

    auto escaped = pickColor(&window, 0xFF112233);
    // The key goes to whatever has the focus, so this also needs the new dialog to have taken it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(runSync(std::move(escaped)), std::nullopt);
}

TEST_F(PickColorTest, TheOpacityOfTheInitialColourIsKept) {
    auto picked = pickColor(&window, 0x80336699);
    // No slider covers opacity: alpha 0x80 has to pass through while brightness drops below 0x99 /
    // 255 = 0.6.
    slide(2, Qt::Key_Down, 10);
    press(1);
    const std::optional<QRgb> result = runSync(std::move(picked));
    ASSERT_TRUE(result);
    EXPECT_EQ(qAlpha(*result), 0x80);
    EXPECT_LT(QColor::fromRgba(*result).valueF(), QColor::fromRgba(0x80336699).valueF());
}

} // namespace
} // namespace tazu
