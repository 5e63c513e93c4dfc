#pragma once

#include "app/look/appearance/temp_data_home.h"
#include "fixtures/offline_services.h"
#include "fixtures/queued_picker.h"
#include "support/run_sync.h"

#include "app/look/appearance.h"
#include "app/look/wallpaper_store.h"
#include "app/ui/appearance/view/wallpaper_controls.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/root/home_controller.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace tazu::test {

// Effects that stay inside the test and remember what they were asked.
class RecordingEffects final : public AppearanceEffects {
public:
    std::optional<QRgb> accent{};
    QList<AppIconStyle> icons;
    QList<ChatFont> fonts;

    void ensureFont(ChatFont font) override { fonts << font; }
    void applyAppIcon(AppIconStyle style) override { icons << style; }
    QCoro::Task<std::optional<QRgb>> readSystemAccent() override { co_return accent; }
    void setHaptics(bool) override {}
};

inline QCoro::Task<std::optional<bool>> desktopSaysLight() {
    co_return false;
}

// The appearance screens over an offline client and effects that record: its store in a data folder
// of the test's own, a controller whose stack the test reads, a themed
// window, and picks of wallpaper files the test prepares.
class AppearanceWorld : public ::testing::Test {
protected:
    static constexpr int kWaitMs = 10000;

    TempDataHome home;
    OfflineClientSettings settings;
    RecordingEffects *effects = new RecordingEffects;
    ClientServices services{settings.client, std::unique_ptr<AppearanceEffects>(effects)};
    HomeController controller;
    ThemeManager theme{ThemeManager::DarkProbe(desktopSaysLight)};
    QWidget window;
    QTemporaryDir files;
    QStringList picks;

    AppearanceWorld() {
        Animation::setReducedMotion(true);
        theme.attach(window);
        window.resize(820, 900);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
    ~AppearanceWorld() override { Animation::setReducedMotion(false); }

    Appearance &appearance() { return services.providers.appearance(); }
    Providers &providers() { return services.providers; }
    TazuClient &client() { return settings.client; }

    // A picture file of a colour of its own, ready to be picked.
    QString pictureFile(const QString &name, QRgb colour) {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = files.filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    WallpaperPicker picker() { return queuedPicker(picks); }

    // A user theme stored through the appearance.
    ThemeSpec storeTheme(const QString &name, bool dark) {
        ThemeSpec spec =
            (dark ? appearance().night() : appearance().day()).copyWith({.id = Appearance::newId(), .name = name});
        spec.builtIn = false;
        runSync(appearance().saveTheme(spec));
        return spec;
    }

    [[nodiscard]] Dialog *dialog() const { return window.findChild<Dialog *>(); }

    // Presses the dialog's button labelled `label`.
    void press(const QString &label) const {
        Dialog *open = dialog();
        ASSERT_NE(open, nullptr);
        for (int i = 0; open->action(i); ++i) {
            if (open->action(i)->text() == label) {
                QTest::mouseClick(open->action(i), Qt::LeftButton);
                return;
            }
        }
        FAIL() << "no button " << label.toStdString();
    }

    // The files of the store now.
    [[nodiscard]] QStringList storeFiles() const { return QDir(home.storeDir()).entryList(QDir::Files); }
};

} // namespace tazu::test
