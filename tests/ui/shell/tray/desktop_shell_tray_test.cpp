// The tray of the desktop shell under Xvfb with the xcb platform, as the
// program runs on a desktop: a fake panel tray on a private bus sees the
// icon register, clicks it and its menu over the bus, and reads its picture.
// Closing for good is watched in a child process, whose window gets the
// close request a window manager sends.
#include "app/notify/tray_picture.h"
#include "app/prefs.h"
#include "app/ui/shell/desktop_shell.h"
#include "fixtures/close_request/close_request.h"
#include "fixtures/fake_tray_watcher/fake_tray_watcher.h"
#include "fixtures/private_bus/private_bus.h"
#include "support/run_sync.h"

#include <QGuiApplication>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace tazu::test {
namespace {

constexpr int kWaitMs = 10000;

// The shell keeps the first settings for the process, so they outlive every test.
Prefs &prefs() {
    static QTemporaryDir dir;
    static Prefs store(std::make_unique<QSettings>(dir.filePath(QStringLiteral("tazu.ini")), QSettings::IniFormat));
    return store;
}

xcb_connection_t *x11() {
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// A solid picture written as a PNG.
QString solidPng(const QTemporaryDir &dir, QColor colour) {
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(colour);
    const QString path = dir.filePath(QStringLiteral("icon.png"));
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

// The panel's picture of the item comes to have this colour in its middle.
testing::AssertionResult pictureTurns(const TrayItem &item, QRgb expected) {
    QRgb middle = 0;
    const bool turned = QTest::qWaitFor(
        [&] {
            const QImage picture = trayIconPicture(item);
            if (picture.isNull()) {
                return false;
            }
            middle = picture.pixel(picture.width() / 2, picture.height() / 2);
            return std::abs(qRed(middle) - qRed(expected)) <= 2 && std::abs(qGreen(middle) - qGreen(expected)) <= 2 &&
                   std::abs(qBlue(middle) - qBlue(expected)) <= 2 && qAlpha(middle) == qAlpha(expected);
        },
        kWaitMs);
    if (turned) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "the middle is " << std::hex << middle << " instead of " << expected;
}

// The program's tray for the whole test program: Qt asks once per process
// whether the desktop has one, so the bus and the panel come first.
class DesktopShellTrayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        bus = std::make_unique<PrivateBus>();
        watcher = std::make_unique<FakeTrayWatcher>();
        runSync(DesktopShell::init(prefs()));
        item = watcher->nextItem();
    }
    static void TearDownTestSuite() {
        watcher.reset();
        bus.reset();
    }

    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(item) << "the tray icon did not register";
        DesktopShell::watch(window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Closed with the setting on, the window goes to the tray.
    void closeToTray() {
        prefs().setCloseToTray(true);
        EXPECT_FALSE(window.close());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, kWaitMs));
    }

    static inline std::unique_ptr<PrivateBus> bus;
    static inline std::unique_ptr<FakeTrayWatcher> watcher;
    static inline std::optional<TrayItem> item;
    QWidget window;
};

TEST_F(DesktopShellTrayTest, TheIconRegistersWithItsMenuInOrder) {
    const QList<TrayMenuEntry> menu = trayMenu(*item);
    ASSERT_EQ(menu.size(), 3);
    EXPECT_EQ(menu[0].label, QStringLiteral("Открыть Tazu"));
    EXPECT_TRUE(menu[1].separator);
    EXPECT_EQ(menu[2].label, QStringLiteral("Выйти из Tazu"));
    EXPECT_TRUE(menu[0].enabled && menu[2].enabled);
}

TEST_F(DesktopShellTrayTest, ClosingHidesToTheTrayAndAClickBringsTheWindowBackRestoredAndActive) {
    window.showMinimized();
    closeToTray();
    EXPECT_TRUE(window.isHidden());

    activateTrayItem(*item);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isVisible(); }, kWaitMs));
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
}

TEST_F(DesktopShellTrayTest, TheMenusOpenBringsTheWindowBack) {
    closeToTray();
    clickTrayMenu(*item, QStringLiteral("Открыть Tazu"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isVisible(); }, kWaitMs));
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
}

TEST_F(DesktopShellTrayTest, TheAppIconReachesThePanelAndNoneBringsBackTheBundlesPicture) {
    QTemporaryDir dir;
    runSync(DesktopShell::setAppIcon(solidPng(dir, QColor(200, 30, 40))));
    EXPECT_TRUE(pictureTurns(*item, qRgb(200, 30, 40)));

    runSync(DesktopShell::setAppIcon(std::nullopt));
    const QImage bundled(bundleTrayPicture());
    ASSERT_FALSE(bundled.isNull());
    EXPECT_TRUE(pictureTurns(*item, bundled.pixel(bundled.width() / 2, bundled.height() / 2)));
}

// The shell around a window in a process of its own, on this test's bus
// unless another address is given.
class ShellProcess final {
public:
    explicit ShellProcess(const QStringList &arguments, const QString &busAddress = {}) {
        if (!busAddress.isEmpty()) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
            _process.setProcessEnvironment(environment);
        }
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(QStringLiteral(TAZU_TRAY_CHILD), arguments);
        const QString prefix = QStringLiteral("window ");
        if (sees([&](const QString &line) { return line.startsWith(prefix); })) {
            window = _lines.last().mid(prefix.size()).toUInt();
        }
    }
    ~ShellProcess() {
        _process.kill();
        _process.waitForFinished();
    }
    ShellProcess(const ShellProcess &) = delete;
    ShellProcess &operator=(const ShellProcess &) = delete;

    // Whether it prints the line.
    [[nodiscard]] bool prints(const QString &line) {
        return sees([&](const QString &seen) { return seen == line; });
    }
    // Whether it ends by itself with status 0.
    [[nodiscard]] bool endsWithStatusZero() {
        return _process.waitForFinished(kWaitMs) && _process.exitStatus() == QProcess::NormalExit &&
               _process.exitCode() == 0;
    }
    [[nodiscard]] bool running() const { return _process.state() == QProcess::Running; }

    xcb_window_t window = 0;

private:
    template<typename Match>
    bool sees(Match match) {
        return QTest::qWaitFor(
            [&] {
                while (_process.canReadLine()) {
                    _lines << QString::fromUtf8(_process.readLine().trimmed());
                    if (match(_lines.last())) {
                        return true;
                    }
                }
                return false;
            },
            kWaitMs);
    }

    QProcess _process;
    QStringList _lines;
};

TEST_F(DesktopShellTrayTest, TheMenusQuitEndsTheProgramWithStatusZero) {
    ShellProcess shell({QStringLiteral("--close-to-tray")});
    ASSERT_NE(shell.window, 0u);
    const std::optional<TrayItem> child = watcher->nextItem();
    ASSERT_TRUE(child);
    clickTrayMenu(*child, QStringLiteral("Выйти из Tazu"));
    EXPECT_TRUE(shell.endsWithStatusZero());
    EXPECT_TRUE(watcher->waitForGone(*child));
}

TEST_F(DesktopShellTrayTest, WithoutCloseToTrayClosingEndsTheProgramWithStatusZero) {
    ShellProcess shell({});
    ASSERT_NE(shell.window, 0u);
    ASSERT_TRUE(watcher->nextItem());
    requestClose(x11(), shell.window);
    EXPECT_TRUE(shell.endsWithStatusZero());
}

TEST_F(DesktopShellTrayTest, ClosingToTheTrayHidesOnlyWhileATrayIconShowsAndQuitsWithoutOne) {
    struct Case {
        const char *desktop;
        bool trayHost;
    };
    for (const Case &c : {Case{"a panel tray on the bus", true}, Case{"no panel tray on the bus", false}}) {
        SCOPED_TRACE(c.desktop);
        // Without a panel tray the child gets a session bus of its own with nothing on it.
        std::optional<PrivateBus> empty;
        if (!c.trayHost) {
            empty.emplace();
        }
        ShellProcess shell({QStringLiteral("--close-to-tray")}, empty ? empty->address() : QString());
        ASSERT_NE(shell.window, 0u);
        if (c.trayHost) {
            ASSERT_TRUE(watcher->nextItem());
        }
        requestClose(x11(), shell.window);
        if (c.trayHost) {
            EXPECT_TRUE(shell.prints(QStringLiteral("hidden")));
            EXPECT_TRUE(shell.running());
        } else {
            EXPECT_TRUE(shell.endsWithStatusZero()) << "a hidden or minimised window could not come back";
        }
    }
}

} // namespace
} // namespace tazu::test
