// Avatar frames painted into pictures and probed where the shapes must be.

#include "app/ui/widgets/blur.h"
#include "app/ui/widgets/pictures/avatar_frame_painter.h"
#include "ui/support/screen_checks.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace tazu::test {
namespace {

// Draws avatar frames into clear pictures and reads single pixels at places worked out from the
// frame's proportions. `paint` makes the picture, `centreOf` and `at` turn an angle and a distance
// into a point in it, and `pixel`, `expectColour` and `whiteness` judge what lies there. Probe
// distances are shares of `kS`, so they scale with the diameter. The picture helpers share
// `kMargin`: changing how `paint` places the canvas means changing `centreOf` too.
constexpr double kPi = std::numbers::pi;
constexpr double kS = 200; // the avatar's diameter in these pictures
constexpr int kMargin = 100;

// The frame painted with its canvas `kMargin` in from every edge of a clear picture.
QImage paint(AvatarFrame frame, double progress, bool rounded = false, QColor colour = QColor(0x20, 0x60, 0xE0)) {
    const QSizeF canvas = AvatarFramePainter::canvasFor(frame, kS);
    // The clear border on every side keeps anything painted beyond the canvas visible, which the
    // fire test relies on. A crown canvas of 256×312 gives a picture of 456×512.
    QImage image((canvas + QSizeF(2 * kMargin, 2 * kMargin)).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.translate(kMargin, kMargin);
    AvatarFramePainter(frame, progress, colour, rounded).paint(painter, canvas);
    return image;
}

// The avatar's centre in such a picture.
QPointF centreOf(AvatarFrame frame) {
    // The side inset and the rise are shares of the diameter, and half a diameter more leads to
    // the middle. For the crown, with 0.14 and 0.42, that is x = 100 + 0.64·200 = 228 and y = 100
    // + 0.92·200 = 284.
    return {kMargin + (frame.sideInset() + 0.5) * kS, kMargin + (frame.top() + 0.5) * kS};
}

// Angles are in radians and y grows downwards, so -π/2 is the top, π/2 the bottom, and growing
// angles go clockwise.
QPointF at(AvatarFrame frame, double angle, double distance) {
    return centreOf(frame) + QPointF(distance * std::cos(angle), distance * std::sin(angle));
}

QColor pixel(const QImage &image, QPointF p) {
    return QColor::fromRgba(image.pixel(p.toPoint()));
}

// Within a few shades of `want`, opaque.
void expectColour(const QImage &image, QPointF p, QRgb want, const char *what) {
    const QColor got = pixel(image, p);
    EXPECT_EQ(got.alpha(), 255) << what;
    EXPECT_NEAR(got.red(), qRed(want), kRasterShade) << what;
    EXPECT_NEAR(got.green(), qGreen(want), kRasterShade) << what;
    EXPECT_NEAR(got.blue(), qBlue(want), kRasterShade) << what;
}

// The weakest channel scaled by opacity: opaque white gives 255, while a strong colour stays low
// however bright it is. The amber 0xFFD54F gives only 79, its blue.
int whiteness(const QColor &c) {
    return std::min({c.red(), c.green(), c.blue()}) * c.alpha() / 255;
}

TEST(AvatarFramePainter, GoldHighlightStartsAtTheTopAndGoesRound) {
    const AvatarFrame gold = AvatarFrame::Kind::gold;
    // Probes 110 px from the centre, 10 px outside the avatar's edge. Each picture is read at the
    // top and at the bottom, so a ring that is bright all round would fail.
    const double d = 0.5 * kS + 0.05 * kS;
    const QImage start = paint(gold, 0);
    const QImage half = paint(gold, 0.5);
    EXPECT_GT(whiteness(pixel(start, at(gold, -kPi / 2, d))), 225);
    EXPECT_LT(whiteness(pixel(start, at(gold, kPi / 2, d))), 200);
    EXPECT_GT(whiteness(pixel(half, at(gold, kPi / 2, d))), 225);
    EXPECT_LT(whiteness(pixel(half, at(gold, -kPi / 2, d))), 200);
}

TEST(AvatarFramePainter, FirstStarAtTheTopInWhite) {
    const AvatarFrame stars = AvatarFrame::Kind::stars;
    const QImage image = paint(stars, 0);
    const double d = 0.5 * kS + 0.09 * kS;
    expectColour(image, at(stars, -kPi / 2, d), 0xFFFFFF, "first star");
    // The next star is a seventh of a turn clockwise, about 51°. Its amber shows that the white
    // belongs to the first star and not to all of them.
    expectColour(image, at(stars, -kPi / 2 + 2 * kPi / 7, d), 0xFFD54F, "second star");
}

TEST(AvatarFramePainter, CrownLeansLeftWithItsThreeGems) {
    const AvatarFrame crown = AvatarFrame::Kind::crown;
    const QImage image = paint(crown, 0);
    // The crown's own origin lies 92 px above the centre, 8 px inside the avatar's top edge. Gem
    // positions are measured from here before the tilt.
    const QPointF origin = centreOf(crown) + QPointF(0, -0.92 * 0.5 * kS);
    const double e = 0.56 * kS;
    const double h = 0.34 * kS;
    // Rotates a point of the crown about its origin. With y downwards the angle of -0.18, about
    // 10°, turns it anticlockwise: the left gem at (-33.6, -9.5) moves to about (-34.8, -3.4),
    // some 6 px lower.
    const auto tilted = [&](double x, double y, double angle) {
        return origin + QPointF(x * std::cos(angle) - y * std::sin(angle), x * std::sin(angle) + y * std::cos(angle));
    };
    const struct {
        double x;
        QRgb colour;
    } gems[] = {{-0.3 * e, 0xE53935}, {0, 0x1E88E5}, {0.3 * e, 0x43A047}};
    for (const auto &gem : gems) {
        expectColour(image, tilted(gem.x, -0.14 * h, -0.18), gem.colour, "gem");
    }
    // Upright, the outer gems would sit elsewhere.
    const QColor upright = pixel(image, tilted(-0.3 * e, -0.14 * h, 0));
    // Guards the tilt itself: the spot where an untilted left gem would be must differ clearly
    // from that gem's red.
    EXPECT_GT(std::abs(upright.red() - 0xE5) + std::abs(upright.green() - 0x39), 40);
}

TEST(AvatarFramePainter, NeonGlowPulsesAroundItsMiddleSigma) {
    // The three values fit 0.0775 + 0.0225·sin(4π·progress), two pulses in each round: the middle
    // at 0, the widest at an eighth, the narrowest at three eighths. They are shares of the
    // diameter.
    EXPECT_NEAR(AvatarFramePainter::neonSigma(0), 0.0775, 1e-12);
    EXPECT_NEAR(AvatarFramePainter::neonSigma(0.125), 0.1, 1e-12);
    EXPECT_NEAR(AvatarFramePainter::neonSigma(0.375), 0.055, 1e-12);
    // The shared blur at that sigma spreads an impulse with variance sigma².
    const double sigma = AvatarFramePainter::neonSigma(0) * kS;
    // One opaque pixel in the middle of a row, with 80 px on either side. At a sigma of 15.5 px
    // that is over five sigmas, so hardly any of the spread is cut off.
    QImage impulse(161, 1, QImage::Format_ARGB32_Premultiplied);
    impulse.fill(Qt::transparent);
    impulse.setPixel(80, 0, 0xFFFFFFFF);
    const QImage spread = blurred(impulse, sigma);
    double sum = 0;
    double moment = 0;
    for (int x = 0; x < spread.width(); ++x) {
        const double a = qAlpha(spread.pixel(x, 0));
        sum += a;
        moment += a * (x - 80) * (x - 80);
    }
    // The alpha-weighted mean of the squared distance from pixel 80 is the variance. For 15.5 px
    // that is about 240, and a tenth either way is allowed.
    EXPECT_NEAR(moment / sum, sigma * sigma, 0.1 * sigma * sigma);
    // The glow reaches further out at its widest than at its narrowest.
    const AvatarFrame neon = AvatarFrame::Kind::neon;
    // A point 40 px below the avatar's edge, where only the reach of the glow matters: sigma is 20
    // px in the first picture and 11 px in the second.
    const QPointF out = at(neon, kPi / 2, 0.5 * kS + 0.2 * kS);
    EXPECT_GT(pixel(paint(neon, 0.125), out).alpha(), pixel(paint(neon, 0.375), out).alpha() + 10);
}

TEST(AvatarFramePainter, RoundedAvatarsGiveTheFourRingsARoundedSquare) {
    // Along the diagonal: the circle ring at r + w, the rounded one at
    // 0.2·√2·s + 0.3·s + w (the corner's arc).
    const double w = 0.05 * kS;
    const double onCircle = 0.5 * kS + w;
    // The corner's arc has a radius of 0.3·s and its centre 0.2·s along both axes, hence the √2.
    // The probes lie at 110 and about 126.6 px, far enough apart to tell the two shapes.
    const double onSquare = 0.2 * std::sqrt(2.0) * kS + 0.3 * kS + w;
    const auto ringAt = [](AvatarFrame frame, const QImage &image, QPointF p) {
        const QColor c = pixel(image, p);
        // The neon core is the blue mixed toward white; its glow alone has no red.
        return c.alpha() > 200 && (frame.kind() != AvatarFrame::Kind::neon || c.red() > 100);
    };
    for (const AvatarFrame frame : {AvatarFrame::Kind::neon, AvatarFrame::Kind::rainbow, AvatarFrame::Kind::gold,
                                    AvatarFrame::Kind::ice}) {
        const QImage round = paint(frame, 0, false, QColor(0, 0, 255));
        const QImage square = paint(frame, 0, true, QColor(0, 0, 255));
        // Towards the upper left corner. Each shape is probed on its own ring and on the other's,
        // so drawing both or neither fails.
        const double diagonal = -3 * kPi / 4;
        EXPECT_TRUE(ringAt(frame, round, at(frame, diagonal, onCircle))) << frame.id().toStdString();
        EXPECT_FALSE(ringAt(frame, round, at(frame, diagonal, onSquare))) << frame.id().toStdString();
        EXPECT_TRUE(ringAt(frame, square, at(frame, diagonal, onSquare))) << frame.id().toStdString();
        EXPECT_FALSE(ringAt(frame, square, at(frame, diagonal, onCircle))) << frame.id().toStdString();
    }
    // The other frames must ignore the flag altogether, so their two pictures have to match pixel
    // for pixel.
    for (const AvatarFrame frame : {AvatarFrame::Kind::fire, AvatarFrame::Kind::hearts, AvatarFrame::Kind::stars,
                                    AvatarFrame::Kind::wreath, AvatarFrame::Kind::cat, AvatarFrame::Kind::crown}) {
        EXPECT_EQ(differingPixels(paint(frame, 0.3, false), paint(frame, 0.3, true), 0), 0) << frame.id().toStdString();
    }
}

TEST(AvatarFramePainter, IceGlintsShowExactlyWhileTheirSineIsPositive) {
    const AvatarFrame ice = AvatarFrame::Kind::ice;
    int shown = 0;
    int hidden = 0;
    for (const double progress : {0.0, 0.1, 0.2, 0.35, 0.5, 0.65, 0.8, 0.9}) {
        const QImage image = paint(ice, progress);
        for (int j = 0; j < 4; ++j) {
            // Repeats the sine that decides whether glint `j` shows. At progress 0, glint 0 has
            // sin 0 = 0 and is skipped, glint 1 has sin 1.7 ≈ 0.99 and must show, and glint 3 has
            // sin 5.1 ≈ -0.93 and must not.
            const double w = std::sin(1.7 * j + 2 * 2 * kPi * progress);
            if (std::abs(w) < 0.2) {
                continue; // too small a glint to probe
            }
            const QColor c = pixel(image, at(ice, 1.9 * j + 0.4, 0.5 * kS + 0.12 * kS));
            const bool white = c.alpha() == 255 && whiteness(c) >= 250;
            EXPECT_EQ(white, w > 0) << "progress " << progress << " glint " << j;
            ++(w > 0 ? shown : hidden);
        }
    }
    // Makes sure the skipping above left enough cases: at least five glints shown and five hidden.
    EXPECT_GT(shown, 4);
    EXPECT_GT(hidden, 4);
}

TEST(AvatarFramePainter, FireReachesAFifthOfTheDiameterOnEverySide) {
    const AvatarFrame fire = AvatarFrame::Kind::fire;
    const QImage image = paint(fire, 0);
    const QRectF canvas(QPointF(kMargin, kMargin), AvatarFramePainter::canvasFor(fire, kS));
    // Strips 8 px wide just inside each edge of the 280×280 canvas. A pixel over half opaque in
    // each proves that the flames reach that side.
    const double band = 0.04 * kS;
    const auto painted = [&](const QRectF &box) {
        const QRect area = box.toRect();
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (qAlpha(image.pixel(x, y)) > 128) {
                    return true;
                }
            }
        }
        return false;
    };
    EXPECT_TRUE(painted(QRectF(canvas.left(), canvas.top(), band, canvas.height())));
    EXPECT_TRUE(painted(QRectF(canvas.right() - band, canvas.top(), band, canvas.height())));
    EXPECT_TRUE(painted(QRectF(canvas.left(), canvas.top(), canvas.width(), band)));
    EXPECT_TRUE(painted(QRectF(canvas.left(), canvas.bottom() - band, canvas.width(), band)));
    // And not beyond it.
    const QRectF outside = canvas.adjusted(-0.02 * kS, -0.02 * kS, 0.02 * kS, 0.02 * kS);
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            if (!outside.contains(x, y)) {
                // Beyond 4 px of slack around the canvas only a faint trace is allowed. Every
                // second row and column is enough to find a flame, and the assertion stops at the
                // first hit.
                ASSERT_LE(qAlpha(image.pixel(x, y)), 8) << x << "," << y;
            }
        }
    }
}

TEST(AvatarFramePainter, EmptyOrHugeCanvasesNeverFail) {
    QImage image(120, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // This painter's scope ends before the pixels are read, so drawing is finished by then.
        QPainter painter(&image);
        for (const AvatarFrame frame : AvatarFrame::all()) {
            AvatarFramePainter(frame, 0.4, Qt::red, false).paint(painter, QSizeF(0, 0));
            AvatarFramePainter(frame, 0.4, Qt::red, false).paint(painter, QSizeF(-10, 50));
        }
    }
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ASSERT_EQ(qAlpha(image.pixel(x, y)), 0);
        }
    }
    // A glow around a canvas of a million pixels stays within the picture.
    QPainter painter(&image);
    for (const AvatarFrame frame : {AvatarFrame::Kind::neon, AvatarFrame::Kind::fire}) {
        painter.save();
        // The 120×120 picture becomes a small window at (400,000, 10,000) into the huge canvas,
        // near its top edge. Nothing is compared afterwards: the test passes if painting returns.
        painter.translate(-400'000, -10'000);
        AvatarFramePainter(frame, 0.4, Qt::red, true).paint(painter, AvatarFramePainter::canvasFor(frame, 1'000'000));
        painter.restore();
    }
}

TEST(AvatarFramePainter, RepaintsOnlyWhenSomethingDrawnChanges) {
    const AvatarFramePainter base(AvatarFrame::Kind::gold, 0.3, Qt::red, false);
    EXPECT_FALSE(AvatarFramePainter(AvatarFrame::Kind::gold, 0.3, Qt::red, false).shouldRepaint(base));
    // Kind, progress, colour and shape are changed one at a time, so an input left out of the
    // comparison fails its own line.
    EXPECT_TRUE(AvatarFramePainter(AvatarFrame::Kind::ice, 0.3, Qt::red, false).shouldRepaint(base));
    EXPECT_TRUE(AvatarFramePainter(AvatarFrame::Kind::gold, 0.31, Qt::red, false).shouldRepaint(base));
    EXPECT_TRUE(AvatarFramePainter(AvatarFrame::Kind::gold, 0.3, Qt::blue, false).shouldRepaint(base));
    EXPECT_TRUE(AvatarFramePainter(AvatarFrame::Kind::gold, 0.3, Qt::red, true).shouldRepaint(base));
}

} // namespace
} // namespace tazu::test
