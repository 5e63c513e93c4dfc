/*
 * Renders generated texts in QrCode widgets and decodes them again with readQr, either from the
 * widget or from a grabbed image of it. The two text builders are deterministic, so a failure
 * repeats with the same input. Besides the decoded text, the tests check raw pixels, since a
 * decoder may well tolerate smoothed edges that the widget must not draw.
 */
#include "app/ui/widgets/qr_code.h"

#include "ui/support/qr_decode.h"

#include <gtest/gtest.h>

#include <QImage>

namespace tazu::test {
namespace {

// A safety code's text: the prefix and 87 characters of base64url.
QString safetyText() {
    QString text = QStringLiteral("tazu-safety:");
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_");
    for (int i = 0; i < 87; ++i) {
        // 37 shares no factor with the 64 characters, so the index visits all of them before
        // repeating: 11, 48, 21 and so on, giving L, w, V.
        text += alphabet[(i * 37 + 11) % alphabet.size()];
    }
    return text;
}

// A long link-like text with characters outside ASCII.
QString longText() {
    QString text = QStringLiteral("https://example.org/g/");
    while (text.size() < 300) {
        // Each piece carries the length so far, so no two are alike. The length goes 22, 30 and on
        // to 102 in steps of 8, then in steps of 9 to exactly 300, where the loop ends.
        text += QStringLiteral("ключ-%1/").arg(text.size());
    }
    return text.left(300);
}

TEST(QrCode, TextsReadBackExactlyAtLevelM) {
    for (const QString &text : {safetyText(), longText()}) {
        // 12 characters of prefix and 87 generated ones make 99.
        ASSERT_EQ(text.size(), text == longText() ? 300 : 99);
        QrCode code;
        code.setText(text);
        ASSERT_GT(code.modules(), 0);
        const std::optional<QrReading> reading = readQr(code);
        ASSERT_TRUE(reading) << text.toStdString();
        EXPECT_EQ(reading->text, text);
        EXPECT_EQ(reading->level, QStringLiteral("M"));
    }
}

TEST(QrCode, ModulesAreWholeColourWithoutSeamsAtAnySide) {
    // Sides that do not divide into whole modules still give only the code's
    // colour and white: no smoothed edges, no light lines between modules.
    for (const int side : {220, 157, 301}) {
        QrCode code;
        code.setSide(side);
        code.setColour(QColor(0x1F, 0x4E, 0xA0));
        code.setText(safetyText());
        const QImage image = code.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(image.size(), QSize(side, side));
        int dark = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                ASSERT_TRUE(pixel == qRgb(255, 255, 255) || pixel == qRgb(0x1F, 0x4E, 0xA0)) << side << " " << x << "," << y;
                // The comparison adds 1 for a coloured pixel and 0 for a white one.
                dark += pixel != qRgb(255, 255, 255);
                const bool inMargin = x < QrCode::kDefaultMargin || y < QrCode::kDefaultMargin ||
                                      x >= side - QrCode::kDefaultMargin || y >= side - QrCode::kDefaultMargin;
                // The margin is counted in pixels of the image and has to stay white at each side
                // length, whatever is left over from dividing it into modules.
                if (inMargin) {
                    ASSERT_EQ(pixel, qRgb(255, 255, 255)) << side << " " << x << "," << y;
                }
            }
        }
        // An all-white image would pass the pixel checks above. For side 220 this asks for more
        // than 9680 coloured pixels of 48400.
        EXPECT_GT(dark, side * side / 5) << side;
        const std::optional<QrReading> reading = readQr(image);
        ASSERT_TRUE(reading) << side;
        EXPECT_EQ(reading->text, safetyText());
    }
}

TEST(QrCode, ATextThatFitsNoCodeShowsOnlyWhite) {
    QrCode code;
    // A valid code comes first, so the checks below also show that a text too long clears the code
    // drawn before it.
    code.setText(safetyText());
    ASSERT_GT(code.modules(), 0);
    // Past the 2331 bytes a code of level M holds at most.
    code.setText(QString(2400, QLatin1Char('x')));
    EXPECT_EQ(code.modules(), 0);
    const QImage image = code.grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            ASSERT_EQ(image.pixel(x, y), qRgb(255, 255, 255));
        }
    }
    EXPECT_FALSE(readQr(image));
}

} // namespace
} // namespace tazu::test
