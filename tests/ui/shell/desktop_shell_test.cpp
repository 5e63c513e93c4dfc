// The window half of the desktop shell under the offscreen platform, which
// has no tray: closing, bringing the window forward and quitting.
#include "app/notify/window_control.h"
#include "app/prefs.h"
#include "app/ui/shell/desktop_shell.h"
#include "support/run_sync.h"

#include <QPointer>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

// The shell keeps the first settings for the process, so they outlive every test.
Prefs &prefs() {
    static QTemporaryDir dir;
    static Prefs store(std::make_unique<QSettings>(dir.filePath(QStringLiteral("tazu.ini")), QSettings::IniFormat));
    return store;
}

class DesktopShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        runSync(DesktopShell::init(prefs()));
        DesktopShell::watch(window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QWidget window;
};

TEST_F(DesktopShellTest, TheWindowControlBringsTheWindowBackAndSetsItsTitle) {
    window.showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isMinimized(); }, 2000));

    DesktopShell::windowControl().show();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
    DesktopShell::windowControl().setTitle(QStringLiteral("Tazu (2)"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tazu (2)"));
}

TEST_F(DesktopShellTest, ShowRestoresAMinimisedWindowAndKeepsItsOtherStates) {
    window.setWindowState(Qt::WindowMaximized | Qt::WindowMinimized);
    DesktopShell::show();
    EXPECT_EQ(window.windowState(), Qt::WindowMaximized);
    EXPECT_TRUE(window.isVisible());
}

TEST_F(DesktopShellTest, WithoutCloseToTrayClosingQuitsAndRemovesTheTray) {
    prefs().setCloseToTray(false);
    QPointer<QSystemTrayIcon> tray = new QSystemTrayIcon();
    DesktopShell::attachTray(tray);
    window.close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 2000));
    EXPECT_TRUE(tray.isNull());
}

} // namespace
} // namespace tazu::test
