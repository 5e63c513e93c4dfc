// Checks the committed screenshots of the appearance section in a wide
// window and of the theme editor on a new and on an existing theme
// (docs/screens/appearance-section-*.png, theme-editor-new-*.png and
// theme-editor-existing-*.png, written by this test under Xvfb when
// TAZU_WRITE_SCREENS is set), and that their texts read well.
//
// Exempt, because they are fixed: everything inside a theme preview (the
// previewed theme's own colours), the preset swatches, the rainbow and the
// app icon styles' colours, the fine colours the existing theme sets, and
// the accent row while it is disabled (dimmed as every disabled control is).

#include "appearance_world.h"
#include "ui/support/screen_checks.h"

#include "app/look/chat_fonts.h"
#include "app/look/wallpaper_presets.h"
#include "app/ui/appearance/view/appearance_section.h"
#include "app/ui/appearance/view/theme_editor_view.h"
#include "app/ui/settings/settings_view.h"
#include "app/ui/widgets/theme_preview.h"

#include <QScrollArea>

namespace tazu::test {
namespace {

constexpr double kTextContrast = 3;
constexpr int kWidth = 900;

class AppearanceScreens : public AppearanceWorld, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        theme.setThemes(appearance().lightData(), appearance().darkData());
        theme.setMode(GetParam() ? ThemeMode::dark : ThemeMode::light);
        ASSERT_TRUE(QTest::qWaitFor([&] { return theme.current() == theme.target(); }, 3000));
    }

    [[nodiscard]] static QString path(const QString &name) {
        return QStringLiteral(TAZU_SOURCE_DIR "/docs/screens/%1-%2.png")
            .arg(name, GetParam() ? QStringLiteral("dark") : QStringLiteral("light"));
    }

    // The page laid out at its whole height, so that nothing scrolls away.
    QImage shoot(QWidget &page) {
        page.resize(kWidth, 600);
        QCoreApplication::processEvents();
        auto *scroll = page.findChild<QScrollArea *>();
        const int height = page.height() - scroll->viewport()->height() + scroll->widget()->sizeHint().height();
        window.resize(kWidth, height);
        page.resize(kWidth, height);
        QTest::qWait(200);
        return page.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // Every text outside the theme previews and disabled controls stands out from what is under it.
    static void expectReadable(QWidget &page, const QImage &shot) {
        QList<QRect> previews;
        for (QWidget *widget : page.findChildren<QWidget *>()) {
            if (qobject_cast<ThemePreview *>(widget) || (widget->isVisible() && !widget->isEnabled())) {
                previews << QRect(widget->mapTo(&page, QPoint()), widget->size());
            }
        }
        for (const DrawnText &text : recordTexts(page)) {
            const QRect box = text.box.toAlignedRect().intersected(shot.rect());
            const bool inPreview =
                std::any_of(previews.begin(), previews.end(), [&](const QRect &r) { return r.intersects(box); });
            if (inPreview || box.isEmpty() || text.text.trimmed().isEmpty()) {
                continue;
            }
            const QRgb under = dominant(shot, box);
            EXPECT_GE(contrast(over(text.colour, under), under), kTextContrast) << text.text.toStdString();
        }
    }
};

TEST_P(AppearanceScreens, TheSectionInAWideWindow) {
    storeTheme(QStringLiteral("Сумерки"), true);
    // The settings pages show once the user is known.
    MeDto me;
    me.user.id = 1;
    me.user.username = QStringLiteral("alice");
    me.user.displayName = QStringLiteral("Алиса");
    client().setMe(me);
    const auto appearance = [this](QWidget *leading) {
        return new AppearanceSection(providers(), controller, ChatFonts::bundle(), leading);
    };
    SettingsView page(providers(), controller, appearance, SettingsSection::appearance, &window);
    page.show();
    const QImage shot = shoot(page);
    expectReadable(page, shot);
    checkScreen(shot, path(QStringLiteral("appearance-section")));
}

TEST_P(AppearanceScreens, TheEditorOfANewTheme) {
    ThemeEditorView page(providers(), controller, std::nullopt, std::nullopt, picker(), &window);
    page.show();
    const QImage shot = shoot(page);
    expectReadable(page, shot);
    checkScreen(shot, path(QStringLiteral("theme-editor-new")));
}

TEST_P(AppearanceScreens, TheEditorOfAnExistingTheme) {
    ThemeSpec mine = storeTheme(QStringLiteral("Сумерки"), GetParam());
    mine = mine.copyWith({.accent = 0xFF8774E1,
                          .bubble = GetParam() ? 0xFF3E3470 : 0xFFEDE3FF,
                          .wallpaper = WallpaperPresets::plain(WallpaperPresets::forLook(GetParam())[3]),
                          .look = ThemeLook{}.copyWith({.inAlpha = 0.7, .link = 0xFFE35D9B})});
    runSync(appearance().saveTheme(mine));
    ThemeEditorView page(providers(), controller, mine.id, std::nullopt, picker(), &window);
    page.show();
    const QImage shot = shoot(page);
    expectReadable(page, shot);
    checkScreen(shot, path(QStringLiteral("theme-editor-existing")));
}

INSTANTIATE_TEST_SUITE_P(Themes, AppearanceScreens, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "dark" : "light"; });

} // namespace
} // namespace tazu::test
