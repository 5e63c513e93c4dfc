/*
 * Checks the blur by measuring its results. A thin line is blurred and the variance of its alpha
 * profile compared with the square of sigma, once for each direction. An even field must keep its
 * colour up to the corners, and a sigma of 0 must return an equal picture.
 */
#include "app/ui/widgets/blur.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tazu::test {
namespace {

// The spread of a bright line across the middle row (or column) of a picture.
double spreadAcross(const QImage &image, bool alongRows) {
    const int n = alongRows ? image.width() : image.height();
    double sum = 0;
    double mean = 0;
    const auto value = [&](int i) {
        // Alpha is the weight of each pixel, so the transparent ground adds nothing to the sums.
        return double(qAlpha(alongRows ? image.pixel(i, image.height() / 2) : image.pixel(image.width() / 2, i)));
    };
    for (int i = 0; i < n; ++i) {
        sum += value(i);
        mean += value(i) * i;
    }
    mean /= sum;
    double variance = 0;
    for (int i = 0; i < n; ++i) {
        variance += value(i) * (i - mean) * (i - mean);
    }
    return variance / sum;
}

// A line three pixels wide (its own variance 8/12) across the middle.
QImage line(bool vertical) {
    // With 241 pixels the middle is 120 and the line lies evenly around it. Four sigmas of the
    // widest blur are 112 pixels, so its tails still fit.
    QImage image(241, 241, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (int a = 0; a < image.width(); ++a) {
        for (int b = 119; b <= 121; ++b) {
            image.setPixel(vertical ? b : a, vertical ? a : b, qRgba(255, 255, 255, 255));
        }
    }
    return image;
}

TEST(BlurTest, ALineSpreadsAsByAGaussianOfSigmaInEitherDirection) {
    for (const double sigma : {4.0, 8.0, 14.0, 28.0}) {
        // Variances add up under a blur, so the line's own is taken off first. For sigma 4 the
        // rest must lie within 1.6 of 16.
        EXPECT_NEAR(spreadAcross(blurred(line(true), sigma), true) - 8.0 / 12, sigma * sigma, 0.1 * sigma * sigma)
            << sigma;
        EXPECT_NEAR(spreadAcross(blurred(line(false), sigma), false) - 8.0 / 12, sigma * sigma, 0.1 * sigma * sigma)
            << sigma;
    }
}

TEST(BlurTest, AnEvenFieldStaysEvenUpToItsClampedEdges) {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(qRgb(10, 120, 230));
    // Also far wider than the picture, whose boxes outgrow an int's square.
    for (const double sigma : {6.0, 20'000.0}) {
        const QImage result = blurred(image, sigma);
        EXPECT_EQ(result.size(), image.size());
        // The two corners would change colour if pixels beyond the edge counted as black.
        for (const QPoint p : {QPoint(0, 0), QPoint(63, 47), QPoint(32, 24)}) {
            EXPECT_EQ(result.pixel(p), qRgb(10, 120, 230)) << sigma;
        }
    }
}

TEST(BlurTest, NoSigmaLeavesThePicture) {
    QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::red);
    image.setPixel(3, 3, qRgba(0, 0, 255, 255));
    EXPECT_EQ(blurred(image, 0), image);
}

} // namespace
} // namespace tazu::test
