// Writes (under Xvfb with TAZU_WRITE_SCREENS set) and checks the committed
// screenshots docs/screens/update-banners-*.png, update-section-*.png and
// update-release-notes-*.png.
//
// Exempt from the contrast check, as their colours are fixed: the texts in
// the theme's primary colour, the muted status line on the primary tint, and
// the disabled check button while a check runs.

#include "ui/widgets/update/update_views_world.h"

#include "app/ui/kit/button.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/widgets/update/update_banner.h"
#include "app/ui/widgets/update/update_section.h"
#include "ui/home/home_screens.h"
#include "util/detached.h"

#include <QApplication>
#include <QTest>

namespace tazu::test {
namespace {

class UpdateViewsScreens : public UpdateViewsWorld, public ::testing::WithParamInterface<Mode> {
protected:
    void SetUp() override {
        UpdateViewsWorld::SetUp();
        theme->setMode(GetParam() == Mode::light ? ThemeMode::light : ThemeMode::dark);
        window->setAutoFillBackground(true);
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, QColor::fromRgba(ThemeManager::of(window.get()).scheme.surface));
        window->setPalette(palette);
    }

    // Shoots the window; the texts of `readable` (the window, or the dialog over it) are checked.
    void shoot(const char *name, QWidget *readable = nullptr) {
        // No focus ring in the shots.
        if (QWidget *focused = QApplication::focusWidget()) {
            focused->clearFocus();
        }
        spinFor(100);
        const QImage now = window->grab().toImage();
        checkScreen(now, screenPath(name, GetParam()));
        const AppTheme &colours = ThemeManager::of(window.get());
        expectReadable(readable ? *readable : *window, now,
                       {colours.scheme.primary, colours.colors.muted,
                        kit::colour(colours.scheme.onSurface, kit::kDisabledOpacity).rgba()});
    }
};

TEST_P(UpdateViewsScreens, Banners) {
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(16);
    column->addWidget(new UpdateBanner(updates(), false, window.get()));
    auto *compact = new QWidget(window.get());
    auto *inset = new QVBoxLayout(compact);
    inset->setContentsMargins(16, 0, 16, 0);
    inset->addWidget(new UpdateBanner(updates(), true, compact));
    column->addWidget(compact);
    column->addStretch(1);
    found();
    window->resize(420, 420);
    window->show();
    shoot("update-banners");
}

TEST_P(UpdateViewsScreens, SectionWhileChecking) {
    column->addWidget(new UpdateSection(updates(), window.get()));
    column->addStretch(1);
    found();
    window->resize(540, 220);
    window->show();
    control(QStringLiteral("/control/delay"),
            Json{{"method", "GET"}, {"path", "/releases/version.json"}, {"ms", 1000}, {"count", 1}});
    startDetached(updates().check(false), QStringLiteral("проверка обновления"));
    ASSERT_EQ(updates().stage(), UpdateStage::checking);
    shoot("update-section");
    ASSERT_TRUE(spinUntil([&] { return updates().stage() != UpdateStage::checking; }));
}

TEST_P(UpdateViewsScreens, ReleaseNotes) {
    auto *banner = new UpdateBanner(updates(), false, window.get());
    column->addWidget(banner);
    column->addStretch(1);
    found();
    window->resize(640, 520);
    window->show();
    QTest::mouseClick(banner->findChild<Button *>(QStringLiteral("updateNotes")), Qt::LeftButton);
    auto *dialog = window->findChild<Dialog *>(QStringLiteral("releaseNotes"));
    ASSERT_TRUE(dialog);
    // The banner under the scrim is dimmed on purpose.
    shoot("update-release-notes", dialog);
}

INSTANTIATE_TEST_SUITE_P(Themes, UpdateViewsScreens, ::testing::Values(Mode::light, Mode::dark));

} // namespace
} // namespace tazu::test
