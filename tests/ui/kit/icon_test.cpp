#include "app/ui/kit/icon.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

// A square from 4 to 20 on the icon's 24 × 24 grid.
constexpr char kSquareSvg[] =
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'><rect x='4' y='4' width='16' height='16'/></svg>";

QImage drawnAt(const Icon &icon, int side, const QColor &colour) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    icon.paint(painter, QRectF(0, 0, side, side), colour);
    return image;
}

// Drawings are kept for the next paint; each place still gets its own size
// and colour, in any order and from any copy of the icon.
TEST(IconTest, EachPaintHasItsOwnSizeAndColourAlsoWhenDrawnBefore) {
    const Icon icon = Icon::fromSvg(kSquareSvg);
    const Icon copy = icon;
    struct Case {
        const Icon *icon;
        int side;
        QColor colour;
    };
    const Case cases[] = {{&icon, 24, Qt::red}, {&copy, 24, Qt::blue}, {&icon, 48, Qt::red},
                          {&copy, 24, Qt::red}, {&icon, 48, Qt::blue}};
    for (const Case &c : cases) {
        const QImage image = drawnAt(*c.icon, c.side, c.colour);
        // Inside the square near its far side, which only a drawing of this size reaches.
        EXPECT_EQ(image.pixelColor(c.side * 3 / 4, c.side / 2), c.colour) << c.side << " " << qPrintable(c.colour.name());
        EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0) << c.side;
    }
}

} // namespace
} // namespace tazu::test
