#include "app/look/app_icon.h"
#include "app/look/chat_fonts.h"
#include "app/look/tazu_theme.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/divider.h"
#include "app/ui/kit/gallery/kit_gallery.h"
#include "app/ui/kit/kit_texts.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/widgets/pick_color.h"
#include "support/run_sync.h"
#include "ui/support/screen_checks.h"

#include <QFontInfo>
#include <QImage>
#include <QLayout>
#include <QRawFont>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

// Checks the committed screenshots of the widget kit: they are what the
// gallery draws now, no text is cut, body text stands out from its
// background, every Cyrillic text of the kit is drawable in the theme's
// font, and the gallery's spacing keeps to the 4 px grid.
//
// Exempt, because the themes fix them:
// - the primary colours with their fixed partners: 0xFF3390EC text (text
//   buttons, headings, the focused label) at 3.6:1 on white, and white on
//   0xFF3390EC (light) or 0xFF5EB5F7 (dark) in filled buttons;
// - the muted colour 0xFF707579 on the fixed field fill 0xFFF4F4F5 (hints,
//   and secondary text on cards), 4.3:1;
// - disabled controls, drawn at 38 % on purpose;
// - the one-pixel space of the divider (its 0.5 px line is fixed).

namespace tazu {
namespace {

constexpr double kBodyContrast = 4.5;

using test::contrast;
using test::dominant;
using test::DrawnText;
using test::over;

struct Exempt {
    QRgb text;
    QRgb background;
};

constexpr Exempt kExempt[] = {
    {0xFF3390EC, 0xFFFFFFFF},
    {0xFF3390EC, 0xFFF4F4F5},
    {0xFF3390EC, 0xFFF1F1F1},
    {0xFFFFFFFF, 0xFF3390EC},
    {0xFFFFFFFF, 0xFF5EB5F7},
    {0xFF707579, 0xFFF4F4F5},
};

class GalleryScreensTest : public ::testing::TestWithParam<bool> {
protected:
    GalleryScreensTest() : theme([]() -> QCoro::Task<std::optional<bool>> { co_return std::nullopt; }) {
        Animation::setReducedMotion(true);
        theme.setMode(dark() ? ThemeMode::dark : ThemeMode::light);
        gallery = std::make_unique<KitGallery>(theme);
        gallery->adjustSize();
        gallery->openOverlays();
    }
    ~GalleryScreensTest() override { Animation::setReducedMotion(false); }

    [[nodiscard]] bool dark() const { return GetParam(); }
    [[nodiscard]] QString screenshot() const {
        return QStringLiteral(TAZU_SOURCE_DIR "/docs/screens/kit-gallery-%1.png")
            .arg(dark() ? QStringLiteral("dark") : QStringLiteral("light"));
    }
    [[nodiscard]] QList<DrawnText> record() const { return test::recordTexts(*gallery); }

    ThemeManager theme;
    std::unique_ptr<KitGallery> gallery;
};

TEST_P(GalleryScreensTest, TheCommittedScreenshotIsWhatTheGalleryDrawsNow) {
    QImage committed;
    ASSERT_TRUE(committed.load(screenshot())) << screenshot().toStdString();
    const QImage now = gallery->grab().toImage().convertToFormat(QImage::Format_RGB32);
    committed = committed.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(committed.size(), now.size());
    const qint64 differing = test::differingPixels(committed, now);
    // Font rasterising may differ by a shade here and there; a changed
    // component moves far more.
    EXPECT_LT(differing, now.width() * now.height() / 500) << "regenerate with tazu-kit-gallery";
}

TEST_P(GalleryScreensTest, NoTextIsCutOrRunsOutOfItsWidget) {
    const QList<DrawnText> texts = record();
    ASSERT_GT(texts.size(), 50);
    for (const DrawnText &t : texts) {
        EXPECT_FALSE(t.text.contains(QChar(0x2026))) << "shortened: " << t.text.toStdString();
        EXPECT_TRUE(t.clip.adjusted(-0.5, -0.5, 0.5, 0.5).contains(t.box))
            << t.text.toStdString() << " at " << t.box.x() << "," << t.box.y() << " " << t.box.width() << "x"
            << t.box.height() << " outside " << t.clip.x() << "," << t.clip.y() << " " << t.clip.width() << "x"
            << t.clip.height();
    }
}

TEST_P(GalleryScreensTest, BodyTextStandsOutFromItsBackground) {
    QImage shot;
    ASSERT_TRUE(shot.load(screenshot()));
    shot = shot.convertToFormat(QImage::Format_RGB32);
    for (const DrawnText &t : record()) {
        if (t.colour.alphaF() < 0.5) {
            continue; // disabled
        }
        const QRgb background = dominant(shot, t.box.toAlignedRect());
        const QRgb text = over(t.colour, background);
        const bool exempt = std::any_of(std::begin(kExempt), std::end(kExempt), [&](const Exempt &e) {
            return e.text == (t.colour.rgba() | 0xFF000000) && e.background == background;
        });
        if (!exempt) {
            EXPECT_GE(contrast(text, background), kBodyContrast)
                << t.text.toStdString() << std::hex << " text " << text << " on " << background;
        }
    }
}

TEST_P(GalleryScreensTest, EveryCyrillicTextIsDrawableInTheThemeFont) {
    QStringList texts;
    for (const DrawnText &t : record()) {
        EXPECT_EQ(QFontInfo(t.font).family(), QStringLiteral("Roboto")) << t.text.toStdString();
        texts.append(t.text);
    }
    texts << QString::fromUtf8(kit::kBackText);
    for (AppIconStyle style : {AppIconStyle::night, AppIconStyle::day, AppIconStyle::mint, AppIconStyle::sunset,
                               AppIconStyle::graphite, AppIconStyle::violet}) {
        texts << appIconLook(style).label;
    }
    for (ChatFont font : ChatFonts::available()) {
        texts << ChatFonts::info(font).label;
    }
    // The colour dialog's own words.
    auto picking = pickColor(gallery.get(), 0xFF3390EC);
    for (const DrawnText &t : record()) {
        texts.append(t.text);
    }
    const QRawFont roboto = QRawFont::fromFont(QFont(QStringLiteral("Roboto")), QFontDatabase::Cyrillic);
    ASSERT_TRUE(roboto.isValid());
    for (const QString &text : texts) {
        for (const QChar c : text) {
            if (c.script() == QChar::Script_Cyrillic) {
                EXPECT_TRUE(roboto.supportsCharacter(c)) << text.toStdString();
            }
        }
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("Насыщенность")));
    gallery->findChild<Dialog *>(QString(), Qt::FindDirectChildrenOnly)->dismiss();
    EXPECT_EQ(test::runSync(std::move(picking)), std::nullopt);
}

TEST_P(GalleryScreensTest, SpacingKeepsToTheFourPixelGrid) {
    // Every item of the two columns starts and ends on the grid, so the gaps between them do.
    const auto columns = gallery->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(columns.size(), 2);
    for (const QWidget *column : columns) {
        EXPECT_EQ(column->x() % 4, 0);
        EXPECT_EQ(column->y() % 4, 0);
        QLayout *layout = column->layout();
        for (int i = 0; i < layout->count(); ++i) {
            const QRect box = layout->itemAt(i)->geometry();
            if (box.isEmpty() || qobject_cast<const Divider *>(layout->itemAt(i)->widget())) {
                continue;
            }
            EXPECT_EQ(box.y() % 4, 0) << "item " << i;
            EXPECT_EQ(box.height() % 4, 0) << "item " << i << " of height " << box.height();
        }
    }
    // Side by side in a row, each widget starts on the grid.
    for (const QLayout *row : gallery->findChildren<QLayout *>()) {
        if (row->metaObject() != &QHBoxLayout::staticMetaObject || !columns.contains(row->parentWidget())) {
            continue;
        }
        for (int i = 0; i < row->count(); ++i) {
            if (QWidget *w = row->itemAt(i)->widget()) {
                EXPECT_EQ(w->mapTo(gallery.get(), QPoint(0, 0)).x() % 4, 0)
                    << w->metaObject()->className() << " at " << w->mapTo(gallery.get(), QPoint(0, 0)).x() << " width "
                    << w->width();
                EXPECT_EQ(w->width() % 4, 0) << w->metaObject()->className();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, GalleryScreensTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "dark" : "light"; });

} // namespace
} // namespace tazu
