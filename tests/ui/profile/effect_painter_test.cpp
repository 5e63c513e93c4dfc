// Particle effects painted over a card.

#include "app/ui/widgets/profile/profile_effect_painter.h"
#include "ui/support/screen_checks.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

// Renders particle effects onto a clear picture and judges them by counting pixels, so no
// reference images are needed. `paint` keeps the picture at 400×220 while the `area` given to the
// painter varies, and its results go to `paintedPixels` or straight to `differingPixels`. Repaint
// decisions are tested on painters alone, without drawing.
QImage paint(ProfileEffect effect, double progress, double density, QSize area) {
    QImage image(QSize(400, 220), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    ProfileEffectPainter(effect, progress, density).paint(painter, area);
    return image;
}

// Measures against a transparent picture of the same size and format, so the count is of pixels
// that the effect left a mark on.
qint64 paintedPixels(const QImage &image) {
    QImage clear(image.size(), image.format());
    clear.fill(Qt::transparent);
    return differingPixels(image, clear, 0);
}

TEST(ProfileEffectPainter, EveryEffectDrawsItsParticlesAndNothingOnAnEmptyCard) {
    for (const ProfileEffect effect : ProfileEffect::all()) {
        const QImage full = paint(effect, 0.35, 1, {400, 220});
        const QImage few = paint(effect, 0.35, 0.2, {400, 220});
        EXPECT_GT(paintedPixels(full), paintedPixels(few)) << effect.id().toStdString();
        EXPECT_GT(paintedPixels(few), 0) << effect.id().toStdString();
        // The same moment is the same picture.
        EXPECT_EQ(differingPixels(full, paint(effect, 0.35, 1, {400, 220}), 0), 0) << effect.id().toStdString();
        EXPECT_GT(differingPixels(full, paint(effect, 0.6, 1, {400, 220})), 0) << effect.id().toStdString();
        // With either side zero nothing may be drawn; the picture still has its full 88,000
        // pixels, so a stray particle would be counted.
        EXPECT_EQ(paintedPixels(paint(effect, 0.35, 1, {0, 220})), 0) << effect.id().toStdString();
        EXPECT_EQ(paintedPixels(paint(effect, 0.35, 1, {400, 0})), 0) << effect.id().toStdString();
    }
}

TEST(ProfileEffectPainter, RepaintsOnlyWhenSomethingDrawnChanges) {
    const ProfileEffectPainter base(ProfileEffect::Kind::snow, 0.35, 0.7);
    EXPECT_FALSE(ProfileEffectPainter(ProfileEffect::Kind::snow, 0.35, 0.7).shouldRepaint(base));
    // From here each line changes one input against `base`: the kind, the progress by a hundredth,
    // then the density.
    EXPECT_TRUE(ProfileEffectPainter(ProfileEffect::Kind::sakura, 0.35, 0.7).shouldRepaint(base));
    EXPECT_TRUE(ProfileEffectPainter(ProfileEffect::Kind::snow, 0.36, 0.7).shouldRepaint(base));
    EXPECT_TRUE(ProfileEffectPainter(ProfileEffect::Kind::snow, 0.35, 1).shouldRepaint(base));
}

} // namespace
} // namespace tazu::test
