/*
 * Exercises how a ThemeManager goes from one theme to another: by a 200 ms fade on a shown window,
 * and at once on a hidden one or under reduced motion. The fixture holds a manager and a window
 * that stays unattached until a test attaches it, directly or through showWindow(). Fades are
 * driven by seeking the manager's animation instead of waiting for it. The desktop's preference
 * comes from a probe with a fixed answer, which the system-mode test runs to its end with runSync.
 */
#include "app/look/argb.h"
#include "app/look/tazu_theme.h"
#include "app/look/theme_look.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/theme_manager.h"
#include "support/run_sync.h"

#include <QSignalSpy>
#include <QVariantAnimation>
#include <QWidget>

#include <gtest/gtest.h>

#include <array>

namespace tazu {
namespace {

using test::runSync;

// Pointers to members, so the fade test can compare the same colour in three themes. A colour left
// out of this list is not checked at the midpoint of the fade.
constexpr std::array kFields{
    &TazuColors::background, &TazuColors::background2, &TazuColors::bubbleIn, &TazuColors::bubble,
    &TazuColors::textIn,     &TazuColors::textOut,     &TazuColors::timeIn,   &TazuColors::timeOut,
    &TazuColors::checks,     &TazuColors::link,        &TazuColors::online,   &TazuColors::unread,
    &TazuColors::muted,      &TazuColors::divider,     &TazuColors::selected, &TazuColors::panel,
};

// The parameter is taken by value and so lives in the coroutine frame, which keeps the task
// independent of the lambda that asked for it.
QCoro::Task<std::optional<bool>> answer(std::optional<bool> dark) {
    co_return dark;
}

// A desktop whose preference is `dark`; the probe is no coroutine, so it may keep it.
ThemeManager::DarkProbe fixedDesktop(std::optional<bool> dark) {
    return [dark]() -> QCoro::Task<std::optional<bool>> { return answer(dark); };
}

class ThemeManagerTest : public ::testing::Test {
protected:
    // Reduced motion is set by a static call and outlasts a test, so it is switched off both
    // before and after.
    ThemeManagerTest() { Animation::setReducedMotion(false); }
    ~ThemeManagerTest() override { Animation::setReducedMotion(false); }

    // Finds the fade among the manager's child objects; the result is null when there is none,
    // hence the ASSERT before the first seek.
    [[nodiscard]] QVariantAnimation *animation() const { return manager.findChild<QVariantAnimation *>(); }

    // Changes fade only on a window that is on screen.
    void showWindow() {
        manager.attach(window);
        window.show();
    }

    ThemeManager manager{fixedDesktop(std::nullopt)};
    QWidget window;
};

TEST_F(ThemeManagerTest, AChangeOfModeFadesEveryColourOverTwoHundredMilliseconds) {
    const AppTheme light = TazuTheme::light();
    const AppTheme dark = TazuTheme::dark();
    EXPECT_EQ(manager.current(), light);
    showWindow();
    manager.setMode(ThemeMode::dark);
    EXPECT_EQ(manager.target(), dark);
    ASSERT_NE(animation(), nullptr);
    EXPECT_EQ(animation()->duration(), 200);

    // 100 of 200 ms is half the way, so the colours must equal a mix at 0.5; an easing curve that
    // is not at 0.5 in its middle would fail here.
    animation()->setCurrentTime(100);
    for (const auto field : kFields) {
        EXPECT_EQ(manager.current().colors.*field, argb::lerp(light.colors.*field, dark.colors.*field, 0.5));
    }
    EXPECT_EQ(manager.current().scheme.surface, argb::lerp(light.scheme.surface, dark.scheme.surface, 0.5));
    EXPECT_EQ(manager.current().scheme.primary, argb::lerp(light.scheme.primary, dark.scheme.primary, 0.5));

    animation()->setCurrentTime(200);
    EXPECT_EQ(manager.current(), dark);
}

TEST_F(ThemeManagerTest, AChangeMidwayStartsFromTheColoursOnScreen) {
    showWindow();
    manager.setMode(ThemeMode::dark);
    animation()->setCurrentTime(100);
    // A copy, because the manager's current theme moves on with the next change.
    const AppTheme midway = manager.current();
    manager.setMode(ThemeMode::light);
    // Position 0 shows where the second fade starts: it must be the half-mixed colours, not the
    // full dark theme.
    animation()->setCurrentTime(0);
    EXPECT_EQ(manager.current().colors, midway.colors);
    animation()->setCurrentTime(200);
    EXPECT_EQ(manager.current(), TazuTheme::light());
}

TEST_F(ThemeManagerTest, AWindowNotYetShownTakesItsFirstThemeAtOnce) {
    manager.attach(window);
    manager.setMode(ThemeMode::dark);
    EXPECT_EQ(manager.current(), TazuTheme::dark());
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor::fromRgba(TazuTheme::dark().scheme.surface));
    showWindow();
    manager.setMode(ThemeMode::light);
    // Read straight after setMode with no turn of the event loop, so the fade has had no time to
    // arrive.
    EXPECT_NE(manager.current(), TazuTheme::light()) << "a shown window fades";
}

TEST_F(ThemeManagerTest, UnderReducedMotionTheThemeChangesAtOnce) {
    Animation::setReducedMotion(true);
    QSignalSpy changed(&manager, &ThemeManager::changed);
    manager.setMode(ThemeMode::dark);
    EXPECT_EQ(manager.current(), TazuTheme::dark());
    EXPECT_EQ(changed.size(), 1);
}

TEST_F(ThemeManagerTest, TheSystemModeFollowsTheDesktop) {
    Animation::setReducedMotion(true);
    ThemeManager follows(fixedDesktop(true));
    EXPECT_EQ(follows.mode(), ThemeMode::system);
    // The probe would answer dark, but nothing has run it yet, so the light theme stands until the
    // refresh.
    EXPECT_EQ(follows.current(), TazuTheme::light());
    runSync(follows.refreshSystemDark());
    EXPECT_EQ(follows.current(), TazuTheme::dark());
    follows.setMode(ThemeMode::light);
    EXPECT_EQ(follows.current(), TazuTheme::light());
    follows.setMode(ThemeMode::system);
    // No second refresh is run here, so the dark answer from the first one must have survived the
    // light mode.
    EXPECT_EQ(follows.current(), TazuTheme::dark());

    // A desktop that does not say leaves the last known preference.
    ThemeManager silent(fixedDesktop(std::nullopt));
    // Set to true first, so that an empty answer wrongly read as "not dark" would show.
    silent.setSystemDark(true);
    runSync(silent.refreshSystemDark());
    EXPECT_TRUE(silent.systemDark());
}

TEST_F(ThemeManagerTest, NewThemesReplaceTheOnesShown) {
    Animation::setReducedMotion(true);
    ThemeLook look;
    const AppTheme custom = TazuTheme::custom(0xFF9141AC, std::nullopt, std::nullopt, look, false, {0xFFEEEEEE});
    manager.setThemes(custom, TazuTheme::dark());
    // The fixture's desktop states no preference, so the first of the two themes, the light one,
    // is in use.
    EXPECT_EQ(manager.current(), custom);
}

TEST_F(ThemeManagerTest, WidgetsReadTheirWindowsThemeAndTheFixedLightOneOutsideAny) {
    Animation::setReducedMotion(true);
    QWidget root;
    auto *child = new QWidget(&root);
    auto *grandchild = new QWidget(child);
    QWidget stray;
    manager.attach(root);
    manager.setMode(ThemeMode::dark);
    // Neither the child nor the grandchild was attached; their theme is found through the root
    // above them.
    EXPECT_EQ(ThemeManager::of(grandchild), TazuTheme::dark());
    EXPECT_EQ(ThemeManager::of(&stray), TazuTheme::light());
    EXPECT_EQ(root.palette().color(QPalette::Window), QColor::fromRgba(TazuTheme::dark().scheme.surface));
    EXPECT_EQ(child->palette().color(QPalette::Text), QColor::fromRgba(TazuTheme::dark().scheme.onSurface));
}

} // namespace
} // namespace tazu
