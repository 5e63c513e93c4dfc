#include "app/look/app_icon.h"
#include "app/ui/root/apply_app_icon.h"
#include "app/ui/shell/desktop_shell.h"
#include "app/ui/widgets/tazu_logo.h"
#include "support/run_sync.h"
#include "ui/support/screen_checks.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace tazu {
namespace {

using test::runSync;

QImage decode(const QByteArray &png) {
    QImage image;
    EXPECT_TRUE(image.loadFromData(png, "PNG"));
    return image.convertToFormat(QImage::Format_ARGB32);
}

TEST(AppIconTest, EveryStyleHasItsLabelAndColours) {
    struct Case {
        AppIconStyle style;
        const char *label;
        QRgb start;
        QRgb end;
        QRgb ring;
    };
    const Case cases[] = {
        {AppIconStyle::night, "Ночь", 0xFF2B3A55, 0xFF0E1621, 0xFF5EB5F7},
        {AppIconStyle::day, "День", 0xFFFFFFFF, 0xFFDDEBFA, 0xFF3390EC},
        {AppIconStyle::mint, "Мята", 0xFF26B58A, 0xFF0F5A45, 0xFFE2FFF4},
        {AppIconStyle::sunset, "Закат", 0xFFF0A93B, 0xFFE35D9B, 0xFFFFFFFF},
        {AppIconStyle::graphite, "Графит", 0xFF48484B, 0xFF1C1C1E, 0xFFF0A93B},
        {AppIconStyle::violet, "Фиалка", 0xFF4B3D86, 0xFF1B1530, 0xFFB9ABFF},
    };
    for (const Case &c : cases) {
        const AppIconLook look = appIconLook(c.style);
        EXPECT_EQ(look.label, QString::fromUtf8(c.label));
        EXPECT_EQ(look.gradientStart, c.start);
        EXPECT_EQ(look.gradientEnd, c.end);
        EXPECT_EQ(look.ring, c.ring);
    }
}

TEST(AppIconTest, TheRenderedIconIsTheLogoOnATransparentSquare) {
    const QImage icon = decode(runSync(renderAppIcon(AppIconStyle::sunset)));
    ASSERT_EQ(icon.size(), QSize(256, 256));
    const QRgb ring = appIconLook(AppIconStyle::sunset).ring;
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(icon.pixel(255, 255)), 0);
    // The dot, the ring's stroke (radius 62.72, width 17.92) and the disc between them.
    EXPECT_EQ(icon.pixel(128, 128), ring);
    EXPECT_EQ(icon.pixel(128, 128 - 63), ring);
    EXPECT_EQ(icon.pixel(128 + 63, 128), ring);
    EXPECT_NE(icon.pixel(128, 128 - 40), ring);
    EXPECT_NE(icon.pixel(128, 128 - 80), ring);
    // Top-left of the disc is nearer the gradient's start than its bottom-right.
    const QColor near = QColor::fromRgb(icon.pixel(60, 60));
    const QColor far = QColor::fromRgb(icon.pixel(196, 196));
    const QColor start = QColor::fromRgb(appIconLook(AppIconStyle::sunset).gradientStart);
    EXPECT_LT(std::abs(near.green() - start.green()), std::abs(far.green() - start.green()));
}

TEST(AppIconTest, TheLogoViewDrawsTheSameLogo) {
    TazuLogo logo(88, nullptr);
    EXPECT_EQ(logo.size(), QSize(88, 88));
    EXPECT_EQ(logo.style(), AppIconStyle::night);
    const QImage shot = logo.grab().toImage();
    EXPECT_EQ(shot.pixel(44, 44), appIconLook(AppIconStyle::night).ring);
}

TEST(AppIconTest, TheBundledTrayPictureIsTheNightLogo) {
    QImage bundled;
    ASSERT_TRUE(bundled.load(DesktopShell::defaultTrayIcon()));
    const QImage drawn = decode(runSync(renderAppIcon(AppIconStyle::night)));
    ASSERT_EQ(bundled.size(), drawn.size());
    // The ring's edge and the gradient are blended a shade differently on
    // other processors; another picture differs in thousands of pixels.
    EXPECT_LT(test::differingPixels(bundled, drawn), drawn.width() * drawn.height() / 500);
}

class ApplyAppIconTest : public ::testing::Test {
protected:
    ApplyAppIconTest() : _previous(qgetenv("XDG_DATA_HOME")) {
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
        DesktopShell::attachTray(&tray);
    }
    ~ApplyAppIconTest() override {
        DesktopShell::attachTray(nullptr);
        qputenv("XDG_DATA_HOME", _previous);
    }

    [[nodiscard]] QString icons() const {
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/icons");
    }
    [[nodiscard]] QImage trayPicture() const { return tray.icon().pixmap(256, 256).toImage(); }

    QTemporaryDir home;
    QSystemTrayIcon tray;

private:
    QByteArray _previous;
};

TEST_F(ApplyAppIconTest, ADrawnStyleIsWrittenAsAFileAndShownInTheTray) {
    runSync(applyAppIcon(AppIconStyle::mint));
    QImage written;
    ASSERT_TRUE(written.load(icons() + QStringLiteral("/tazu-mint.png")));
    EXPECT_EQ(written.size(), QSize(256, 256));
    ASSERT_FALSE(tray.icon().isNull());
    EXPECT_EQ(trayPicture().pixel(128, 128), appIconLook(AppIconStyle::mint).ring);
}

TEST_F(ApplyAppIconTest, TheNightStyleShowsTheBundledPictureAndWritesNoFile) {
    runSync(applyAppIcon(AppIconStyle::sunset));
    runSync(applyAppIcon(AppIconStyle::night));
    EXPECT_EQ(QDir(icons()).entryList(QDir::Files), QStringList{QStringLiteral("tazu-sunset.png")});
    EXPECT_EQ(trayPicture().pixel(128, 128), appIconLook(AppIconStyle::night).ring);
}

TEST_F(ApplyAppIconTest, AnUnreadablePictureKeepsTheTrayIconAndIsPrinted) {
    runSync(applyAppIcon(AppIconStyle::violet));
    testing::internal::CaptureStderr();
    runSync(DesktopShell::setAppIcon(home.filePath(QStringLiteral("missing.png"))));
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed.rfind("значок трея: ", 0), 0u) << printed;
    EXPECT_EQ(trayPicture().pixel(128, 128), appIconLook(AppIconStyle::violet).ring);
}

TEST_F(ApplyAppIconTest, AFolderThatCannotBeMadeIsPrintedAndChangesNothing) {
    runSync(applyAppIcon(AppIconStyle::day));
    // A file where the folder of icons should be.
    QDir(icons()).removeRecursively();
    QFile blocker(icons());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    testing::internal::CaptureStderr();
    runSync(applyAppIcon(AppIconStyle::graphite));
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed.rfind("значок приложения: ", 0), 0u) << printed;
    EXPECT_EQ(trayPicture().pixel(128, 128), appIconLook(AppIconStyle::day).ring);
}

TEST(DesktopShellTest, WithoutATrayTheIconIsLeftAlone) {
    DesktopShell::attachTray(nullptr);
    testing::internal::CaptureStderr();
    runSync(DesktopShell::setAppIcon(QStringLiteral("/nonexistent.png")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace
} // namespace tazu
