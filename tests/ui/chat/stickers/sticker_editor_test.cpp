// The sticker editor's render: sampled pixels of the PNG it answers for
// each shape, the zoom limit, the frame size and the caption, and the
// bounded decode of a large picture.

#include "sticker_world.h"

#include "app/ui/chat/stickers/sticker_editor_page.h"
#include "app/ui/chat/stickers/sticker_frame.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/segmented_button.h"
#include "app/ui/kit/switch_row.h"
#include "app/ui/kit/text_field.h"
#include "app/ui/root/navigator.h"
#include "support/run_sync.h"
#include "ui/support/screen_checks.h"

#include <QBuffer>
#include <QTest>
#include <QWheelEvent>

#include <cmath>

namespace tazu::test {
namespace {

// Opaque, so a whole pixel can be compared with it, alpha included.
constexpr QRgb kRed = 0xFFCC2200;
constexpr int kPixels = StickerEditorPage::kRenderPixels;

// An editor on a navigator of its own, `width` wide.
class EditorStage {
public:
    explicit EditorStage(int width = 420) : page(new StickerEditorPage(picture())) {
        navigator.setHome(new QWidget);
        navigator.push(page);
        navigator.resize(width, 800);
        navigator.show();
        // Lets the show and the resize take effect, since the tests read the frame's width and
        // click buttons straight after this.
        QCoreApplication::processEvents();
    }

    static QImage picture() {
        QImage image(400, 300, QImage::Format_RGB32);
        image.fill(kRed);
        return image;
    }

    // Presses `button` and waits for the PNG the page answers.
    QImage finish(Button &button) {
        // The awaiter is taken before the click, so it is in place whenever the page answers.
        auto answer = page->answer();
        QTest::mouseClick(&button, Qt::LeftButton);
        const std::optional<QByteArray> got = runSync(awaitAnswer(answer));
        EXPECT_TRUE(got.has_value());
        // Without an answer the caller gets a null image, and the test goes on to its own checks
        // instead of reading an empty optional.
        return got ? QImage::fromData(*got, "PNG") : QImage();
    }

    // Wraps the awaiter in a task, which is what runSync takes. The awaiter is passed by value and
    // so lives in the coroutine's frame until the answer comes.
    static QCoro::Task<std::optional<QByteArray>> awaitAnswer(Completer<std::optional<QByteArray>>::Awaiter answer) {
        co_return co_await answer;
    }

    Navigator navigator;
    StickerEditorPage *page;
};

// The coordinates are cut to whole pixels, not rounded, and must lie inside the image.
int alphaAt(const QImage &image, double x, double y) {
    return qAlpha(image.pixel(static_cast<int>(x), static_cast<int>(y)));
}

TEST(StickerEditor, ACircleWithoutOutlineLeavesTheCornersClear) {
    EditorStage stage;
    stage.page->shapes().setSelected(1);
    // The test gives the signal itself, as a press on segment 1, the circle, would.
    emit stage.page->shapes().selectedChanged(1);
    // The outline starts switched on, so one click turns it off. The assertion below stops the
    // test if that default ever changes.
    QTest::mouseClick(&stage.page->outline(), Qt::LeftButton);
    ASSERT_FALSE(stage.page->frame().outline());
    const QImage png = stage.finish(stage.page->saveButton());
    ASSERT_EQ(png.size(), QSize(kPixels, kPixels));
    EXPECT_TRUE(png.hasAlphaChannel());
    // The last point tells a circle from a square with rounded corners: in a PNG of 512 it lies
    // 196 px from the centre on both axes, about 277 px away, beyond the radius of 256.
    for (const QPoint corner : {QPoint(0, 0), QPoint(kPixels - 1, 0), QPoint(0, kPixels - 1),
                                QPoint(kPixels - 1, kPixels - 1), QPoint(60, 60)}) {
        EXPECT_EQ(alphaAt(png, corner.x(), corner.y()), 0) << corner.x() << "," << corner.y();
    }
    EXPECT_EQ(png.pixel(kPixels / 2, kPixels / 2), kRed);
    // The picture reaches the circle's edge.
    EXPECT_EQ(alphaAt(png, 3, kPixels / 2), 255);
}

TEST(StickerEditor, TheSquareIsClearJustOutsideItsCornerRadius) {
    EditorStage stage;
    QTest::mouseClick(&stage.page->outline(), Qt::LeftButton);
    // Read while the editor is still open, before finish() presses the button.
    const double edge = stage.page->frame().width();
    const QImage png = stage.finish(stage.page->doneAction());
    ASSERT_EQ(png.size(), QSize(kPixels, kPixels));
    // The corner radius is in frame pixels and is scaled to the PNG: with an edge of 300, one
    // frame pixel is about 1.71 PNG pixels.
    const double radius = StickerFrame::kCornerRadius * kPixels / edge;
    // Along the corner's diagonal, a few pixels either side of the arc.
    const double step = 1 / std::sqrt(2.0);
    // Gives the x and y, equal on the diagonal, of the point `distance` away from the arc's centre
    // at (radius, radius) towards the corner. For a radius of 50, a distance of 54 gives about
    // 11.8, outside the arc, and 46 gives about 17.5, inside it. Four pixels either way keep the
    // samples off the smoothed edge.
    const auto along = [&](double distance) { return radius - distance * step; };
    EXPECT_EQ(alphaAt(png, along(radius + 4), along(radius + 4)), 0);
    EXPECT_EQ(alphaAt(png, along(radius - 4), along(radius - 4)), 255);
    // The same point mirrored into the bottom right corner.
    EXPECT_EQ(alphaAt(png, kPixels - 1 - along(radius + 4), kPixels - 1 - along(radius + 4)), 0);
    EXPECT_EQ(alphaAt(png, kPixels / 2, 1), 255) << "the straight edge is filled";
}

TEST(StickerEditor, ZoomedOutToTheLimitTheUncoveredPartStaysClear) {
    EditorStage stage;
    QTest::mouseClick(&stage.page->outline(), Qt::LeftButton);
    StickerFrame &frame = stage.page->frame();
    const QPointF centre(frame.width() / 2.0, frame.height() / 2.0);
    // Each event is one wheel notch outwards. Ten must be enough to reach the limit, and the zoom
    // has to stop there, however many notches follow.
    for (int notch = 0; notch < 10; ++notch) {
        QWheelEvent wheel(centre, frame.mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&frame, &wheel);
    }
    EXPECT_DOUBLE_EQ(frame.zoom(), StickerFrame::kMinZoom);
    const QImage png = stage.finish(stage.page->saveButton());
    EXPECT_EQ(png.pixel(kPixels / 2, kPixels / 2), kRed);
    // An eighth of 512 puts the samples 64 px in from the top and the left edge.
    EXPECT_EQ(alphaAt(png, kPixels / 2, kPixels / 8), 0) << "above the shrunken picture";
    EXPECT_EQ(alphaAt(png, kPixels / 8, kPixels / 2), 0) << "left of it";
}

TEST(StickerEditor, AWideWindowKeepsTheFrameAtThreeHundredAndThePngAt512) {
    EditorStage stage(1200);
    EXPECT_EQ(stage.page->frame().width(), 300);
    const QImage png = stage.finish(stage.page->saveButton());
    EXPECT_EQ(png.size(), QSize(kPixels, kPixels));

    // Below the cap the frame follows the window, less 32 px: 200 gives 168.
    EditorStage narrow(200);
    EXPECT_EQ(narrow.page->frame().width(), 200 - 32);
}

TEST(StickerEditor, ACaptionOfBlanksDrawsNothingAndAWordDraws) {
    StickerFrame frame(EditorStage::picture());
    // No page lays this frame out, so the test sets its edge itself.
    frame.setEdge(300);
    const QImage none = frame.render(kPixels);
    frame.setCaption(QStringLiteral("   "));
    EXPECT_EQ(differingPixels(frame.render(kPixels), none, 0), 0);
    frame.setCaption(QStringLiteral("Привет"));
    const QImage word = frame.render(kPixels);
    EXPECT_GT(differingPixels(word, none), 1000);
    // White letters in a black outline, low in the frame.
    bool white = false;
    bool black = false;
    // Rows 384 to 485 of 512, which leaves out the 26 at the very bottom.
    for (int y = kPixels * 3 / 4; y < kPixels * 19 / 20; ++y) {
        for (int x = 0; x < kPixels; ++x) {
            white = white || (word.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
            black = black || (word.pixel(x, y) & 0xFFFFFF) == 0;
        }
    }
    EXPECT_TRUE(white && black);
}

TEST(StickerEditor, DonePressedTwiceRendersOnce) {
    EditorStage stage;
    int renders = 0;
    QObject::connect(stage.page, &StickerEditorPage::rendering, [&renders] { ++renders; });
    auto answer = stage.page->answer();
    QTest::mouseClick(&stage.page->doneAction(), Qt::LeftButton);
    // The page must be busy as soon as the click returns, before any waiting, or the two clicks
    // below could start another render.
    EXPECT_TRUE(stage.page->busy());
    EXPECT_FALSE(stage.page->doneAction().isEnabled());
    EXPECT_FALSE(stage.page->saveButton().isEnabled());
    QTest::mouseClick(&stage.page->doneAction(), Qt::LeftButton);
    QTest::mouseClick(&stage.page->saveButton(), Qt::LeftButton);
    // The count is read only after the answer, so a second render begun in the meantime would show
    // in it.
    const std::optional<QByteArray> png = runSync(EditorStage::awaitAnswer(answer));
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(renders, 1);
}

TEST(StickerEditor, ALargePictureIsDecodedAt4096OnItsLongSide) {
    // One byte a pixel keeps the source at 24 MB, where a 32-bit format would take 96 MB.
    QImage big(6000, 4000, QImage::Format_Grayscale8);
    big.fill(128);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(big.save(&buffer, "JPEG", 50));
    // Frees the source's pixels before the decode allocates its own.
    big = QImage();
    const QImage decoded = runSync(StickerEditorPage::decode(jpeg));
    EXPECT_EQ(decoded.width(), StickerEditorPage::kPictureBound);
    // 4000 * 4096 / 6000 is 2730.67, so the short side is rounded to the nearest pixel, not cut to
    // 2730.
    EXPECT_EQ(decoded.height(), 2731);
}

} // namespace
} // namespace tazu::test
