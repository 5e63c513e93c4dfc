// Names in the profile's colours, made readable on their surface.

#include "app/ui/kit/kit_style.h"
#include "app/ui/widgets/profile_palette.h"
#include "app/ui/widgets/styled_name.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace tazu {
namespace {

// The answers fix the step at 0.05 of HSL lightness: white goes from 1.0 down nine steps to 0.55,
// yellow from 0.5 down four to 0.3, and black on black goes up seven to 0.35. The tolerance of
// 0.004 is far below one step, so a single step more or less fails.
TEST(ReadableOn, StepsLightnessUntilTheNameReads) {
    struct Case {
        QRgb colour;
        QRgb surface;
        double lightness; // of the answer
    };
    // White on white darkens nine steps to 0.55; yellow on white four steps to 0.3.
    const Case cases[] = {{0xFFFFFFFF, 0xFFFFFFFF, 0.55}, {0xFFFFFF00, 0xFFFFFFFF, 0.3}};
    for (const Case &c : cases) {
        const QColor got = readableOn(QColor::fromRgba(c.colour), QColor::fromRgba(c.surface));
        EXPECT_NEAR(got.lightnessF(), c.lightness, 0.004) << std::hex << c.colour;
    }
    // Fully saturated yellow at lightness 0.3 has red and green at 0.6 * 255 = 153 = 0x99 and blue
    // at 0, so hue and saturation survive the darkening.
    EXPECT_EQ(readableOn(QColor(0xFF, 0xFF, 0x00), Qt::white).rgb() & 0xFFFFFF, 0x999900u);
    // Already readable: unchanged.
    EXPECT_EQ(readableOn(QColor(0x22, 0x44, 0x88), Qt::white), QColor(0x22, 0x44, 0x88));
    // On a dark surface a dark colour lightens.
    EXPECT_GT(readableOn(QColor(0x20, 0x20, 0x40), QColor(0x10, 0x10, 0x10)).lightnessF(), QColor(0x20, 0x20, 0x40).lightnessF());
    // Black on black lightens seven steps.
    EXPECT_NEAR(readableOn(Qt::black, Qt::black).lightnessF(), 0.35, 0.004);
}

// The top byte is cut off: 0x12345678 gives 0x34, 0x56, 0x78, and -1, with every bit set, gives
// white. The last case has a zero top byte and still comes out opaque, so that byte is not taken
// for alpha.
TEST(ProfilePalette, OnlyTheLowTwentyFourBitsCount) {
    EXPECT_EQ(ProfilePalette::color(0x12345678), QColor(0x34, 0x56, 0x78));
    EXPECT_EQ(ProfilePalette::color(-1), QColor(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(ProfilePalette::color(0x7B68EE).alpha(), 255);
}

// The colours found in the name's pixels, left to right.
QImage paint(const StyledName &name, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    name.paint(painter, QRectF(QPointF(0, 0), size));
    return image;
}

TEST(StyledName, PlainOneColourOrAGradient) {
    const StyledName::Style style{kit::font(20, QFont::Bold), QColor(0x11, 0x22, 0x33)};
    const QString text = QStringLiteral("ЖЖЖЖЖЖЖЖЖЖ");
    EXPECT_TRUE(StyledName(text, {}, style, Qt::white).colours().isEmpty());
    // A pale colour is darkened until it reads on white.
    const StyledName one(text, {0xFFFF00}, style, Qt::white);
    ASSERT_EQ(one.colours().size(), 1);
    EXPECT_EQ(one.colours()[0].rgb() & 0xFFFFFF, 0x999900u);
    // Several: white letters take a left-to-right gradient.
    const StyledName three(text, {0xE17076, 0x4DB7C8, 0x6DBF5C}, style, Qt::white);
    // The image is as large as the text itself, so a sixth of its width is a sixth of the name.
    const QSize size = three.size(400).toSize();
    const QImage image = paint(three, size);
    // Letter edges blend into the white ground, so the darkest pixel of the half-open column range
    // is the closest to the pure letter colour. A range with no ink returns white, whose equal
    // channels fail the strict comparisons below.
    const auto darkestIn = [&](int from, int to) {
        QColor best = Qt::white;
        for (int x = from; x < to; ++x) {
            for (int y = 0; y < image.height(); ++y) {
                const QColor c = image.pixelColor(x, y);
                if (c.lightness() < best.lightness()) {
                    best = c;
                }
            }
        }
        return best;
    };
    const QColor left = darkestIn(0, size.width() / 6);
    const QColor right = darkestIn(size.width() * 5 / 6, size.width());
    EXPECT_GT(left.red(), left.blue()) << "reddish at the start";
    EXPECT_GT(right.green(), right.red()) << "greenish at the end";
}

TEST(StyledName, TheGradientSpansTheLettersInAWideBox) {
    const StyledName::Style style{kit::font(20, QFont::Bold), Qt::black};
    const QString text = QStringLiteral("ЖЖЖЖЖЖ");
    for (const Qt::Alignment align : {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight}) {
        const StyledName name(text, {0xD00000, 0x0000D0}, style, Qt::white, 1, align);
        const double textWidth = name.size(1000).width();
        const QImage image = paint(name, QSize(600, int(name.size(600).height())));
        // The last letter's darkest pixel, wherever the alignment put it.
        const double right = align == Qt::AlignLeft ? textWidth : align == Qt::AlignRight ? 600 : 300 + textWidth / 2;
        QColor last = Qt::white;
        // For a text 120 px wide the right edge lies at x = 120, 360 or 600, and the scan covers
        // the 15 px before it, within the last of six letters of about 20 px.
        for (int x = int(right - textWidth / 8); x < int(right); ++x) {
            for (int y = 0; y < image.height(); ++y) {
                const QColor c = image.pixelColor(x, y);
                last = c.lightness() < last.lightness() ? c : last;
            }
        }
        // Halfway between the two colours red and blue are equal, so a margin of 80 needs a point
        // well towards the blue end. A gradient laid over the whole 600 px box would leave a
        // left-aligned 120 px name mostly red.
        EXPECT_GT(last.blue(), last.red() + 80) << "blue at the end, alignment " << int(align);
    }
}

TEST(StyledName, ALongNameIsCutAfterItsLines) {
    const StyledName::Style style{kit::font(14), Qt::black};
    const QString longName = QStringLiteral("Очень длинное имя пользователя, которое не влезает");
    const StyledName one(longName, {}, style, Qt::white, 1);
    const StyledName two(longName, {}, style, Qt::white, 2);
    EXPECT_LE(one.size(120).width(), 120);
    EXPECT_NEAR(two.size(120).height(), 2 * one.size(120).height(), 2);
}

} // namespace
} // namespace tazu
