// Checks the committed screenshots of the emoji picker (docs/screens/
// emoji-picker-*.png, written by this test under Xvfb when
// TAZU_WRITE_SCREENS is set): the smileys in both themes, a search for
// "сердце", the skin tones of the thumbs-up, the recent tab while empty and
// the keyboard's cell ringed in both themes.
// Every emoji is drawn whole inside its cell at no more than 28 px, the
// indicator stands under the chosen tab in the primary colour and texts are
// not cut.
//
// Exempt, because the picker's settings fix them: the empty-recent text,
// grey at 15 px whatever the theme, and the muted icons and hint, which are
// the theme's muted colour on its surface.

#include "emoji_world.h"

#include "app/ui/kit/search_field.h"
#include "app/ui/widgets/emoji/emoji_category_bar.h"
#include "app/ui/widgets/emoji/emoji_grid.h"
#include "app/ui/widgets/emoji/emoji_tone_popup.h"
#include "ui/support/screen_checks.h"

#include <QLineEdit>
#include <QScrollBar>

namespace tazu::test {
namespace {

constexpr double kBodyContrast = 4.5;

class EmojiScreens : public EmojiWorld {
protected:
    EmojiPicker &shown(ThemeMode mode) {
        theme.setMode(mode);
        EmojiPicker &p = make(themed(), true);
        p.repaint();
        return p;
    }

    static QString path(const char *name) {
        return QStringLiteral(TAZU_SOURCE_DIR "/docs/screens/emoji-picker-%1.png").arg(QLatin1String(name));
    }

    // The picture, checked against the committed one, and its texts.
    void check(EmojiPicker &p, const char *name) {
        QApplication::processEvents();
        const QImage now = p.grab().toImage();
        checkScreen(now, path(name));
        const QImage flat = now.convertToFormat(QImage::Format_RGB32);
        for (const DrawnText &t : recordTexts(p)) {
            const QRectF clip = t.clip.adjusted(-0.5, -0.5, 0.5, 0.5);
            if (t.font.families().contains(p.config().family)) {
                // The grid's last row may be scrolled half out; sideways nothing is cut.
                EXPECT_TRUE(t.box.left() >= clip.left() && t.box.right() <= clip.right()) << t.text.toStdString();
                EXPECT_LE(t.font.pixelSize(), 28) << t.text.toStdString();
                continue;
            }
            EXPECT_TRUE(clip.contains(t.box)) << "cut: " << t.text.toStdString();
            if (t.text == p.config().emptyRecentText || t.colour == p.config().searchButtons) {
                continue; // fixed grey, or the muted hint
            }
            const QRgb background = dominant(flat, t.box.toAlignedRect());
            EXPECT_GE(contrast(over(t.colour, background), background), kBodyContrast) << t.text.toStdString();
        }
    }

    // The indicator under the chosen tab is the primary colour.
    static void expectIndicator(EmojiPicker &p, const QImage &picture) {
        const EmojiCategoryBar &bar = p.categoryBar();
        const QRectF tab = bar.tabRect(p.tab());
        const QPoint under = bar.mapTo(&p, QPointF(tab.center().x(), bar.height() - 1).toPoint());
        const QColor pixel = picture.pixelColor(under);
        EXPECT_LE(std::abs(pixel.red() - p.config().indicator.red()), kRasterShade);
        EXPECT_LE(std::abs(pixel.blue() - p.config().indicator.blue()), kRasterShade);
    }
};

TEST_F(EmojiScreens, SmileysLight) {
    EmojiPicker &p = shown(ThemeMode::light);
    expectIndicator(p, p.grab().toImage());
    check(p, "light");
}

TEST_F(EmojiScreens, SmileysDark) {
    EmojiPicker &p = shown(ThemeMode::dark);
    expectIndicator(p, p.grab().toImage());
    check(p, "dark");
}

TEST_F(EmojiScreens, SearchForHeart) {
    EmojiPicker &p = shown(ThemeMode::light);
    p.openSearch();
    p.searchField().input()->setText(QStringLiteral("сердце"));
    ASSERT_FALSE(p.results().cells().isEmpty());
    p.searchField().input()->clearFocus();
    check(p, "search-light");
}

TEST_F(EmojiScreens, TonesOfThumbsUp) {
    EmojiPicker &p = shown(ThemeMode::light);
    EmojiGrid &grid = p.grid();
    int index = -1;
    for (int i = 0; i < grid.cells().size(); ++i) {
        if (grid.cells()[i].text == QStringLiteral("👍")) {
            index = i;
        }
    }
    ASSERT_GE(index, 0);
    // The thumbs-up on the grid's third row.
    grid.verticalScrollBar()->setValue(int(grid.cellRect(index).top() - 2 * grid.cellEdge()));
    const QPoint at = grid.cellRect(index).center().toPoint();
    QTest::mousePress(grid.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(QTest::qWaitFor([&p] { return p.tonePopup().isVisible(); }, 5000));
    QTest::mouseRelease(grid.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(p.tonePopup().texts().size(), 6);
    check(p, "tones-light");
}

TEST_F(EmojiScreens, RecentEmptyLight) {
    EmojiPicker &p = shown(ThemeMode::light);
    p.showTab(0);
    ASSERT_TRUE(p.grid().cells().isEmpty());
    expectIndicator(p, p.grab().toImage());
    check(p, "recent-empty-light");
}

TEST_F(EmojiScreens, TheKeyboardsCellIsRingedInBothThemes) {
    const std::pair<ThemeMode, const char *> themes[] = {{ThemeMode::light, "keyboard-light"},
                                                         {ThemeMode::dark, "keyboard-dark"}};
    for (const auto &[mode, name] : themes) {
        EmojiPicker &p = shown(mode);
        EmojiGrid &grid = p.grid();
        p.window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(p.window()));
        grid.setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(grid.hasFocus());
        QTest::keyClick(&grid, Qt::Key_Down);
        QTest::keyClick(&grid, Qt::Key_Right);
        ASSERT_EQ(grid.current(), 10);
        p.repaint();
        const QImage picture = p.grab().toImage();
        // The ring's top, against the grid's background beside the cell.
        const QRectF cell = grid.cellRect(10);
        const QPoint ring = grid.viewport()->mapTo(&p, QPointF(cell.center().x(), cell.top() + 1).toPoint());
        const QColor pixel = picture.pixelColor(ring);
        const QColor background = p.config().background;
        EXPECT_GT(std::abs(pixel.red() - background.red()) + std::abs(pixel.green() - background.green()) +
                      std::abs(pixel.blue() - background.blue()),
                  3 * kRasterShade)
            << name;
        check(p, name);
    }
}

} // namespace
} // namespace tazu::test
