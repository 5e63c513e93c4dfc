/*
 * Checks which wallpaper a chat shows: the one stored for that chat, or else that of the day or
 * night theme on screen. Wallpapers are stored through Appearance, with runSync() finishing each
 * write before the widgets are read back through view(). The last test needs no window and asks
 * Appearance itself for the theme that goes with dark or light.
 */
#include "fixtures/offline_services.h"
#include "support/run_sync.h"

#include "app/look/appearance.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/widgets/wallpaper/chat_wallpaper.h"
#include "app/ui/widgets/wallpaper/wallpaper_view.h"

#include <QTest>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

// A fixed answer for the theme's dark probe, so the desktop the test runs on has no say; with
// false the tests start on the day theme.
QCoro::Task<std::optional<bool>> desktopIsLight() {
    co_return false;
}

// A signed-out client's services and a themed window for chat wallpapers.
class ChatWallpaperTest : public ::testing::Test, protected OfflineServices {
protected:
    ThemeManager theme{ThemeManager::DarkProbe(desktopIsLight)};
    QWidget window;

    void SetUp() override {
        theme.attach(window);
        window.resize(300, 200);
        window.show();
    }

    // Turns the application dark or light and lets the change land.
    void setDark(bool dark) {
        theme.setMode(dark ? ThemeMode::dark : ThemeMode::light);
        // The theme on screen can lag behind its target, so a wallpaper read before the two agree
        // could still be the old one.
        EXPECT_TRUE(QTest::qWaitFor([&] { return theme.current() == theme.target(); }, 3000));
    }

    static Wallpaper own() {
        Wallpaper w;
        w.colors = {0xFF112233, 0xFF445566, 0xFF778899};
        return w;
    }
};

TEST_F(ChatWallpaperTest, TheChatsOwnWallpaperElseTheThemeOnScreen) {
    Appearance &appearance = providers.appearance();
    runSync(appearance.setChatWallpaper(7, own()));
    ChatWallpaper chat(providers, 7, &window);
    ChatWallpaper other(providers, 8, &window);
    ChatWallpaper none(providers, std::nullopt, &window);
    EXPECT_EQ(chat.view().wallpaper(), own());
    EXPECT_EQ(other.view().wallpaper(), appearance.day().wallpaper);
    EXPECT_EQ(none.view().wallpaper(), appearance.day().wallpaper);
    // Were both themes to share a wallpaper, the checks after setDark() would pass without any
    // switch.
    ASSERT_NE(appearance.day().wallpaper, appearance.night().wallpaper);

    setDark(true);
    EXPECT_EQ(chat.view().wallpaper(), own());
    EXPECT_EQ(other.view().wallpaper(), appearance.night().wallpaper);
    EXPECT_EQ(none.view().wallpaper(), appearance.night().wallpaper);
    setDark(false);
    EXPECT_EQ(none.view().wallpaper(), appearance.day().wallpaper);
}

TEST_F(ChatWallpaperTest, ItFollowsTheAppearance) {
    Appearance &appearance = providers.appearance();
    ChatWallpaper chat(providers, 7, &window);
    runSync(appearance.setChatWallpaper(7, own()));
    EXPECT_EQ(chat.view().wallpaper(), own());
    // Storing nullopt takes the chat's own wallpaper away, and the theme's shows again.
    runSync(appearance.setChatWallpaper(7, std::nullopt));
    EXPECT_EQ(chat.view().wallpaper(), appearance.day().wallpaper);
}

TEST(AppearanceCurrentTest, TheNightThemeWhileDarkElseTheDayTheme) {
    // Declared before the prefs, so the directory is removed only after the settings file in it is
    // closed.
    QTemporaryDir dir;
    Prefs prefs(std::make_unique<QSettings>(dir.filePath(QStringLiteral("p.ini")), QSettings::IniFormat));
    QuietEffects effects;
    Appearance appearance(prefs, effects);
    EXPECT_EQ(appearance.current(true).id, appearance.night().id);
    EXPECT_EQ(appearance.current(false).id, appearance.day().id);
}

} // namespace
} // namespace tazu::test
