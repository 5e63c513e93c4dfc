/*
 * Helpers shared by the screenshot tests: where a committed picture lies, whether the texts in a
 * shot can be read, and how to grab a page at rest. The readability check pairs the texts recorded
 * from the live widget with the pixels of the shot, so both must show the same state.
 */
#include "home_screens.h"
#include "ui/support/screen_checks.h"

#include <QApplication>
#include <QTest>

namespace tazu::test {

namespace {

// The lowest contrast ratio accepted between a text and its background.
constexpr double kBodyContrast = 4.5;

} // namespace

QString screenPath(const char *name, Mode mode) {
    return QStringLiteral(TAZU_SOURCE_DIR "/docs/screens/%1-%2.png")
        .arg(QLatin1String(name), mode == Mode::light ? QStringLiteral("light") : QStringLiteral("dark"));
}

void expectReadable(QWidget &widget, const QImage &shot, const QList<QRgb> &fixed) {
    const QImage flat = shot.convertToFormat(QImage::Format_RGB32);
    for (const DrawnText &t : recordTexts(widget)) {
        // Half a pixel of slack on each side keeps rounding from counting as a cut.
        EXPECT_TRUE(t.clip.adjusted(-0.5, -0.5, 0.5, 0.5).contains(t.box)) << "cut: " << t.text.toStdString();
        if ((t.colour.rgb() & 0xFFFFFF) == 0xFFFFFF || fixed.contains(t.colour.rgba())) {
            continue;
        }
        // The most common colour in the text's box stands for its background. A translucent text
        // is blended over it first, as its bare colour is not what the eye sees.
        const QRgb background = dominant(flat, t.box.toAlignedRect());
        EXPECT_GE(contrast(over(t.colour, background), background), kBodyContrast)
            << t.text.toStdString() << " " << std::hex << t.colour.rgba() << " on " << background;
    }
}

QImage restingShot(QWidget &window, QWidget &page, QSize size) {
    window.resize(size);
    page.resize(size);
    // The pointer rests in the free space of the last corner: nothing shows hover.
    QTest::mouseMove(&window, QPoint(size.width() - 5, size.height() - 5));
    spinFor(300);
    // A focused field would show its focus ring or cursor in the picture.
    if (QWidget *focused = QApplication::focusWidget()) {
        focused->clearFocus();
    }
    QCoreApplication::processEvents();
    // The offscreen platform can keep a hover the pointer has left.
    sendLeave(page, [](QWidget &w) {
        return w.underMouse() && !w.rect().contains(w.mapFromGlobal(QCursor::pos()));
    });
    QCoreApplication::processEvents();
    return page.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace tazu::test
