/*
 * Exercises the small widget that draws a sample chat in a theme's look, comparing its layout and
 * its grabbed pixels with the theme's own data. The fixture shows a light window; preview() then
 * builds the widget as a child of it, sizes it and lets pending events run before a test reads
 * layout(). Chat style goes in through the shared providers, so tests set it before building the
 * preview. The last test needs no widget: it watches the count of cached theme data across
 * lookups.
 */
#include "fixtures/offline_services.h"
#include "ui/support/screen_checks.h"

#include "app/look/appearance.h"
#include "app/look/built_in_themes.h"
#include "app/look/theme_data_of.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/widgets/theme_preview.h"
#include "app/ui/widgets/wallpaper/wallpaper_view.h"

#include <QTest>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

// Answers the theme manager's dark probe with a definite "not dark", so the desktop running the
// tests has no say.
QCoro::Task<std::optional<bool>> desktopIsLight() {
    co_return false;
}

// Returns a copy, so a test may change its spec freely. An unknown id marks the test as failed but
// does not stop it, and an empty spec comes back.
ThemeSpec builtIn(const QString &id) {
    for (const ThemeSpec &spec : builtInThemes()) {
        if (spec.id == id) {
            return spec;
        }
    }
    ADD_FAILURE() << "no built-in theme " << id.toStdString();
    return {};
}

// Previews in a light application window, on a signed-out client's services.
class ThemePreviewTest : public ::testing::Test, protected OfflineServices {
protected:
    // Declared before the window, so the window is destroyed first while the manager attached to
    // it still exists.
    ThemeManager theme{ThemeManager::DarkProbe(desktopIsLight)};
    QWidget window;

    void SetUp() override {
        theme.attach(window);
        theme.setMode(ThemeMode::light);
        window.resize(420, 300);
        window.show();
    }

    std::unique_ptr<ThemePreview> preview(ThemePreview::Fields fields, int width = 360) {
        auto shown = std::make_unique<ThemePreview>(providers, std::move(fields), &window);
        // The fields were moved into the widget above, so the height is read back from it and not
        // from the parameter.
        shown->resize(width, shown->fields().height);
        shown->show();
        QCoreApplication::processEvents();
        return shown;
    }

    static ThemePreview::Fields fieldsOf(const ThemeSpec &spec, int height, bool compact, bool chrome) {
        ThemePreview::Fields fields;
        fields.spec = spec;
        fields.height = height;
        fields.compact = compact;
        fields.chrome = chrome;
        return fields;
    }
};

TEST_F(ThemePreviewTest, ThePreviewedThemesColoursNotTheApplications) {
    const ThemeSpec night = builtIn(QStringLiteral("night"));
    const auto shown = preview(fieldsOf(night, 250, false, true));
    const ThemePreview::Layout layout = shown->layout(shown->width());
    ASSERT_EQ(layout.messages.size(), 3);
    const QImage image = shown->grab().toImage();
    // The expected colours come from the dark theme's data while the window is light; a preview
    // that took the window's colours would miss them on each bubble.
    const AppTheme colours = themeDataOf(night);
    for (const ThemePreview::Layout::Message &message : layout.messages) {
        // The left end of a bubble, inside its padding: only the fill shows there.
        const QPoint inside = QPoint(int(message.box.left()) + 4, int(message.box.center().y()));
        const QRgb fill = message.out ? colours.colors.bubble : colours.colors.bubbleIn;
        const QRgb seen = image.pixel(inside);
        EXPECT_NEAR(qRed(seen), qRed(fill), kRasterShade) << message.out;
        EXPECT_NEAR(qGreen(seen), qGreen(fill), kRasterShade) << message.out;
        EXPECT_NEAR(qBlue(seen), qBlue(fill), kRasterShade) << message.out;
    }
    ASSERT_TRUE(layout.header && layout.composer);
    // Twenty pixels from the right edge, at the header's middle height.
    const QRgb panel = image.pixel(QPoint(shown->width() - 20, int(layout.header->center().y())));
    EXPECT_NEAR(qRed(panel), qRed(colours.colors.panel), kRasterShade);
    EXPECT_NEAR(qBlue(panel), qBlue(colours.colors.panel), kRasterShade);
}

TEST_F(ThemePreviewTest, AsCompactItIgnoresTheChatStyleAndDrawsNoChrome) {
    // These settings differ from the default style, which is what lets the comparison with
    // ChatStyle{} below tell the two kinds of preview apart.
    ChatStyle style;
    style.textSize = 24;
    style.density = MessageDensity::roomy;
    style.layout = ChatLayout::lines;
    style.radius = 2;
    providers.appearance().setChatStyle(style);
    const ThemeSpec day = builtIn(QStringLiteral("day"));

    struct Case {
        bool compact;
        bool chrome;
        qsizetype messages;
        bool lines;
        bool chromeDrawn;
    };
    // The first two rows show that compact wins over chrome: even with chrome asked for, neither
    // header nor composer is laid out.
    const Case cases[] = {
        {true, true, 2, false, false},
        {true, false, 2, false, false},
        {false, true, 3, true, true},
        {false, false, 3, true, false},
    };
    for (const Case &c : cases) {
        const auto shown = preview(fieldsOf(day, c.compact ? 104 : 250, c.compact, c.chrome));
        SCOPED_TRACE(testing::Message() << "compact " << c.compact << " chrome " << c.chrome);
        // Compares two truths: a compact preview must hold the default style, a full one must not.
        EXPECT_EQ(shown->style() == ChatStyle{}, c.compact);
        const ThemePreview::Layout layout = shown->layout(shown->width());
        ASSERT_EQ(layout.messages.size(), c.messages);
        EXPECT_EQ(layout.header.has_value(), c.chromeDrawn);
        EXPECT_EQ(layout.composer.has_value(), c.chromeDrawn);
        EXPECT_EQ(layout.band.has_value(), c.lines);
        for (const ThemePreview::Layout::Message &message : layout.messages) {
            EXPECT_EQ(message.line, c.lines);
            // The widths are the bar plus padding on both sides: 46 + 2 × 8 = 62 for an outgoing
            // message, 38 + 2 × 8 = 54 for an incoming one.
            if (c.compact) {
                // Empty bars of 46 and 38 px in 8 px of padding.
                EXPECT_DOUBLE_EQ(message.box.width(), message.out ? 62 : 54);
                EXPECT_DOUBLE_EQ(message.box.height(), 16);
            }
        }
        // In the lines layout a message box spans the whole preview instead of hugging its text.
        if (c.lines) {
            EXPECT_EQ(layout.messages.at(1).out, true);
            EXPECT_DOUBLE_EQ(layout.messages.at(0).box.width(), shown->width());
        }
    }
}

TEST_F(ThemePreviewTest, BubblesGrowWithTheTextSizeUpToTheirLimit) {
    // The limit is 280 px up to a text size of 15.5 and grows in proportion above it: 280 × 19.375
    // / 15.5 = 350. Size 24 would give about 433, but growth stops at 392, which is 1.4 × 280.
    const QList<std::pair<double, double>> sizes{{12, 280}, {15.5, 280}, {19.375, 350}, {24, 392}};
    for (const auto &[textSize, limit] : sizes) {
        ChatStyle style;
        style.textSize = textSize;
        providers.appearance().setChatStyle(style);
        // Wide enough that only the bubble's own limit holds it.
        const auto shown = preview(fieldsOf(builtIn(QStringLiteral("day")), 250, false, false), 1200);
        SCOPED_TRACE(textSize);
        EXPECT_DOUBLE_EQ(shown->maxBubbleWidth(), limit);
        for (const ThemePreview::Layout::Message &message : shown->layout(shown->width()).messages) {
            EXPECT_LE(message.box.width(), limit);
        }
    }
}

TEST_F(ThemePreviewTest, AGivenWallpaperIsDrawnInsteadOfTheThemes) {
    const ThemeSpec day = builtIn(QStringLiteral("day"));
    ThemePreview::Fields fields = fieldsOf(day, 250, false, false);
    Wallpaper given;
    given.colors = {0xFF102030, 0xFF405060};
    fields.wallpaper = given;
    // Passed as a copy, and the full preview's view must not be a thumbnail; the compact one below
    // must be.
    const auto withGiven = preview(fields);
    EXPECT_EQ(withGiven->wallpaperView().wallpaper(), given);
    EXPECT_FALSE(withGiven->wallpaperView().thumbnail());
    const auto own = preview(fieldsOf(day, 104, true, true));
    EXPECT_EQ(own->wallpaperView().wallpaper(), day.wallpaper);
    EXPECT_TRUE(own->wallpaperView().thumbnail());
}

TEST_F(ThemePreviewTest, EqualContentsShareOneCacheEntryAndTheCacheStaysSmall) {
    ThemeSpec draft = builtIn(QStringLiteral("day")).copyWith({.id = QStringLiteral("my-a")});
    (void)themeDataOf(draft);
    // Counted after the draft has its entry, so a second entry for equal contents would show as a
    // higher number.
    const qsizetype before = themeDataCached();
    // Another object of the same contents.
    const ThemeSpec same = ThemeSpec::fromJson(J::of(draft.toJson()));
    EXPECT_EQ(themeDataOf(same), themeDataOf(draft));
    EXPECT_EQ(themeDataCached(), before);
    qsizetype most = 0;
    for (int i = 0; i < 200; ++i) {
        // Gives 200 distinct accents. The largest product, 199000, fits in the lower 24 bits, so
        // the alpha byte stays 0xFF.
        draft.accent = 0xFF000000 | QRgb(i * 1000);
        (void)themeDataOf(draft);
        // Sampled after each lookup, since the count may drop again later and the final size alone
        // would hide the peak.
        most = std::max(most, themeDataCached());
    }
    EXPECT_EQ(most, 65);
}

} // namespace
} // namespace tazu::test
