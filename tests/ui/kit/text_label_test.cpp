/*
 * Checks that contents margins on a word-wrapped label add to the sizes it reports and keep its
 * painted pixels inside the reduced area. A second label without margins is the reference for the
 * sizes. For the painting, the label is rendered into a transparent image and the box of its
 * visible pixels is measured.
 */
#include "app/ui/kit/text_label.h"
#include "kit_fixture.h"

#include <QImage>

namespace tazu {
namespace {

using test::KitFixture;

class TextLabelTest : public KitFixture {};

// The box of every pixel that is not transparent.
QRect inked(const QImage &image) {
    // A default QRect is null and uniting it with another gives that other one, so the first inked
    // pixel sets the box and a blank image returns an empty one.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

TEST_F(TextLabelTest, TheTextStandsInsideTheContentsMargins) {
    const QString text = QStringLiteral("Никого не нашлось, хотя искали долго и старательно");
    const QMargins margins(14, 12, 14, 12);
    TextLabel bare(text, 14, QFont::Normal, TextLabel::Tone::muted, &window);
    bare.setWordWrap(true);
    auto *label = new TextLabel(text, 14, QFont::Normal, TextLabel::Tone::muted, &window);
    label->setWordWrap(true);
    label->setContentsMargins(margins);
    constexpr int kWidth = 200;
    // The side margins leave 200 - 14 - 14 = 172 pixels for the text, and 12 + 12 = 24 are added
    // to the bare label's height at that width.
    EXPECT_EQ(label->heightForWidth(kWidth),
              bare.heightForWidth(kWidth - margins.left() - margins.right()) + margins.top() + margins.bottom());
    EXPECT_EQ(label->sizeHint(), bare.sizeHint().grownBy(margins));

    label->setGeometry(0, 0, kWidth, label->heightForWidth(kWidth));
    QImage image(label->size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so without the fill the scan would take leftovers
    // for ink.
    image.fill(Qt::transparent);
    // Empty flags leave out DrawWindowBackground, so the background is not counted as ink.
    label->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    const QRect ink = inked(image);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_TRUE(label->contentsRect().adjusted(-1, -1, 1, 1).contains(ink))
        << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height();
}

} // namespace
} // namespace tazu
