/*
 * Checks how file wallpapers are placed, tiled, blurred, dimmed and replaced by their gradient
 * when they cannot be shown. The tests make a picture with known pixels, wrap its bytes with
 * pictureWallpaper(), show it and compare grabbed pixels with values worked out from the source.
 * Others look at the FileWallpaper behind content() to learn whether it has something to show, or
 * whether a change of settings kept the widget.
 */
#include "wallpaper_world.h"

#include "support/test_media.h"
#include "ui/support/screen_checks.h"

#include "app/ui/widgets/wallpaper/gradient_painter.h"
#include "app/ui/widgets/wallpaper/tiled_image.h"

#include <QImageReader>
#include <QPainter>
#include <QPointer>

#include <cmath>

namespace tazu::test {
namespace {

constexpr QSize kSquare(200, 200);

class PictureTest : public WallpaperWorld {};

// Where a view pixel comes from in the blocks picture.
struct Sample {
    QPoint view;
    QPoint picture;
};

// Focus runs from -1 to 1 over the part of the picture that does not fit. The wide picture covers
// the square at scale 1 with 200 pixels to spare, so focusX -1, 0 and 1 start it at column 0, 100
// and 200, and view column 10 shows 10, 110 and 210.
TEST_F(PictureTest, FocusAndZoomPlaceThePicture) {
    const QImage wide = blocks(QSize(400, 200));
    const QImage square = blocks(QSize(400, 400));
    const struct {
        const char *name;
        // Refers to one of the two images above, which must outlive the table.
        const QImage &picture;
        double focusX, focusY, zoom;
        QList<Sample> samples;
    } cases[] = {
        {"top-left corner", wide, -1, -1, 1, {{{10, 10}, {10, 10}}, {{190, 190}, {190, 190}}}},
        {"bottom-right corner", wide, 1, 1, 1, {{{10, 10}, {210, 10}}, {{190, 190}, {390, 190}}}},
        {"centre", wide, 0, 0, 1, {{{10, 10}, {110, 10}}}},
        // Cover scale 0.5 zoomed twice is 1:1, pinned at the middle of the right edge.
        {"zoom 2 at the right edge", square, 1, 0, 2, {{{190, 100}, {390, 200}}, {{10, 10}, {210, 110}}}},
    };
    for (const auto &c : cases) {
        Wallpaper w = pictureWallpaper(png(c.picture));
        w.focusX = c.focusX;
        w.focusY = c.focusY;
        w.zoom = c.zoom;
        auto view = show(w, kSquare);
        const QImage shown = grab(*view);
        for (const Sample &s : c.samples) {
            EXPECT_TRUE(near(shown.pixel(s.view), c.picture.pixel(s.picture), 6))
                << c.name << ": view " << s.view.x() << "," << s.view.y();
        }
    }
}

TEST_F(PictureTest, ZoomIsIgnoredWhenTiled) {
    Wallpaper w = pictureWallpaper(png(blocks(QSize(300, 300))));
    w.tile = true;
    w.tileSize = 150;
    auto plain = show(w, kSquare);
    // Nothing but the zoom differs between the two views, so any differing pixel comes from it.
    w.zoom = 2;
    auto zoomed = show(w, kSquare);
    EXPECT_EQ(differingPixels(grab(*plain), grab(*zoomed)), 0);
}

TEST_F(PictureTest, TilesRepeatAtTheTileSize) {
    // Twice as wide as high, so a tile of width 180 is 90 high. That is why the vertical repeat is
    // tested at half the period.
    const QImage picture = blocks(QSize(600, 300), 60);
    const struct {
        bool thumbnail;
        // A thumbnail uses a third of the tile size: 180 becomes 60.
        int period;
    } cases[] = {{false, 180}, {true, 60}};
    for (const auto &c : cases) {
        Wallpaper w = pictureWallpaper(png(picture));
        w.tile = true;
        w.tileSize = 180;
        auto view = show(w, QSize(500, 300), c.thumbnail);
        const QImage shown = grab(*view);
        // The tile is the whole picture at scale 600 / 180 (600 / 60 in a thumbnail).
        for (const QPoint source : {QPoint(90, 30), QPoint(330, 150)}) {
            // Multiplying first matters, because period / 600 in integers would be 0. Source (90,
            // 30) lands on (27, 9) at period 180, and its repeats on (207, 9) and (27, 99). Both
            // sources lie 30 past a multiple of 60, the step given to blocks(), which keeps them
            // off the multiples themselves.
            const QPoint p = source * c.period / 600;
            EXPECT_TRUE(near(shown.pixel(p), picture.pixel(source), 6)) << c.period;
            EXPECT_TRUE(near(shown.pixel(p), shown.pixel(p + QPoint(c.period, 0)), 6)) << c.period;
            EXPECT_TRUE(near(shown.pixel(p), shown.pixel(p + QPoint(0, c.period / 2)), 6)) << c.period;
        }
    }
}

// The spread of a thin bright line across the rows of the blurred picture.
double varianceAcross(const QImage &image, int row) {
    double sum = 0;
    double mean = 0;
    for (int x = 0; x < image.width(); ++x) {
        const double v = qRed(image.pixel(x, row));
        sum += v;
        mean += v * x;
    }
    // The mean column, weighted by brightness, has to be known before the second pass can measure
    // distances from it. The row needs at least one pixel with red in it, or this divides by zero.
    mean /= sum;
    double variance = 0;
    for (int x = 0; x < image.width(); ++x) {
        variance += qRed(image.pixel(x, row)) * (x - mean) * (x - mean);
    }
    return variance / sum;
}

TEST_F(PictureTest, BlurSpreadsAnImpulseByTheWallpapersSigma) {
    // A line three pixels wide: its own variance (8/12) is small beside sigma².
    QImage line(400, 200, QImage::Format_RGB32);
    line.fill(Qt::black);
    for (int y = 0; y < line.height(); ++y) {
        // White on black, so the red channel read by varianceAcross() carries the whole signal.
        for (int x = 199; x <= 201; ++x) {
            line.setPixel(x, y, qRgb(255, 255, 255));
        }
    }
    const struct {
        bool thumbnail;
        double sigma;
    } cases[] = {{false, 14}, {true, 4}};
    for (const auto &c : cases) {
        Wallpaper w = pictureWallpaper(png(line));
        w.blur = 0.5;
        // The view is as large as the picture, so no scaling widens or narrows the line before it
        // is measured.
        auto view = show(w, QSize(400, 200), c.thumbnail);
        // Variances add when one spread is applied to another, so taking off the line's own share
        // leaves sigma² of the blur. The accepted ranges are 196 ± 19.6 at full size and 16 ± 1.6
        // in a thumbnail.
        const double variance = varianceAcross(grab(*view), 100) - 8.0 / 12;
        EXPECT_NEAR(variance, c.sigma * c.sigma, 0.1 * c.sigma * c.sigma) << c.thumbnail;
    }
}

TEST_F(PictureTest, DimDarkensByItsShare) {
    QImage grey(200, 200, QImage::Format_RGB32);
    grey.fill(qRgb(200, 160, 120));
    for (const bool tiled : {false, true}) {
        Wallpaper w = pictureWallpaper(png(grey));
        w.dim = 0.3;
        w.tile = tiled;
        auto view = show(w, kSquare);
        const QRgb shown = grab(*view).pixel(100, 100);
        // A dim of 0.3 leaves 70 %: 200, 160 and 120 become 140, 112 and 84. The picture has one
        // colour, so tiling does not change what this pixel should be.
        EXPECT_TRUE(near(shown, qRgb(140, 112, 84), 3)) << std::hex << shown << " tiled " << tiled;
        // Lighter again when the dim goes, from the bytes already held.
        w.dim = 0;
        view->setWallpaper(w);
        EXPECT_TRUE(near(grab(*view).pixel(100, 100), qRgb(200, 160, 120), 3)) << "tiled " << tiled;
    }
}

// Covers two kinds of failure: a wallpaper with only a file name and no bytes supplied, and bytes
// that are no picture, the latter both as one image and as tiles.
TEST_F(PictureTest, WhatCannotBeShownShowsTheGradient) {
    Wallpaper gone;
    gone.file = QStringLiteral("0123456789abcdef01234567.png");
    gone.mime = QStringLiteral("image/png");
    gone.colors = {0xFFE04040, 0xFF3050D0};
    Wallpaper broken = pictureWallpaper(QByteArray("not a picture"));
    broken.colors = gone.colors;
    Wallpaper brokenTiles = broken;
    brokenTiles.tile = true;
    for (const Wallpaper &w : {gone, broken, brokenTiles}) {
        auto view = show(w, kSquare);
        auto *file = qobject_cast<FileWallpaper *>(view->content());
        // The content is still a FileWallpaper after a failure; it paints the gradient itself and
        // reports the failure through showsContent().
        ASSERT_TRUE(file);
        EXPECT_FALSE(file->showsContent());
        const QImage placeholder = gradient(kSquare, w.colors);
        EXPECT_EQ(differingPixels(grab(*view), placeholder), 0);
    }
}

TEST_F(PictureTest, AGifMoves) {
    Wallpaper w = pictureWallpaper(makeGif(QSize(160, 120)), QStringLiteral("image/gif"));
    auto view = show(w, kSquare);
    ASSERT_TRUE(qobject_cast<FileWallpaper *>(view->content())->showsContent());
    const QImage first = grab(*view);
    // Grabs again and again while the event loop runs, which lets the animation advance. Waiting
    // for a change instead of a fixed time keeps the test independent of the frame delay.
    EXPECT_TRUE(QTest::qWaitFor([&] { return differingPixels(first, grab(*view)) > 100; }, kLoadMs));
}

TEST_F(PictureTest, APictureDecodesAtTheSizeItCovers) {
    // 4000 × 3000 shown in 200 × 150: decoded small, far below the decoder's limit.
    Wallpaper w = pictureWallpaper(png(blocks(QSize(4000, 3000))));
    auto view = show(w, QSize(200, 150));
    auto *file = qobject_cast<FileWallpaper *>(view->content());
    EXPECT_TRUE(file->showsContent());
    // The limit is global to the process and counted in megabytes, so a large wallpaper must not
    // be made to load by raising it.
    EXPECT_EQ(QImageReader::allocationLimit(), 128);
}

TEST_F(PictureTest, AnotherLookOfTheSameFileKeepsItsBytes) {
    Wallpaper w = pictureWallpaper(png(blocks(QSize(400, 200))));
    auto view = show(w, kSquare);
    // Watched, not kept as an address: a new widget may take a freed one's.
    const QPointer<QWidget> before(view->content());
    w.dim = 0.5;
    w.focusX = 1;
    view->setWallpaper(w);
    // If the widget had been replaced and deleted, the pointer would be null by now and the
    // comparison would fail.
    EXPECT_EQ(view->content(), before.data());
    Wallpaper other = pictureWallpaper(png(blocks(QSize(300, 200))));
    view->setWallpaper(other);
    // A null pointer means the old widget is already gone, which proves the replacement. If it
    // still exists, the content must be a different one.
    EXPECT_TRUE(!before || view->content() != before.data()) << "another file shows in a widget of its own";
}

} // namespace
} // namespace tazu::test
