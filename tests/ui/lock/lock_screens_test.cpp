// Checks the committed screenshots of the app lock (docs/screens/
// lock-screen-*.png, lock-screen-waiting-*.png and lock-section-*.png,
// written by this test under Xvfb when TAZU_WRITE_SCREENS is set): they are
// what the lock screen and the lock section draw now, no text is cut and
// body text stands out from its background.
//
// Exempt, as their colours are fixed: the disabled field and button while a
// wait runs, the wait line in the error colour, the field's resting label
// on its fill (the kit's own pair), and the section's header in the
// primary colour.

#include "ui/home/home_screens.h"

#include "app/lock/app_lock.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/lock/lock_gate.h"
#include "app/ui/lock/lock_screen.h"
#include "app/ui/root/navigator.h"
#include "app/ui/settings/lock_section.h"
#include "support/run_sync.h"

#include <QApplication>
#include <QPainter>
#include <QVBoxLayout>

namespace tazu::test {
namespace {

constexpr QSize kWindow{720, 640};
constexpr qint64 kNow = 1'700'000'000'000;

// The section on the page's surface, under a header as the security page gives it.
class SectionPage final : public QWidget {
public:
    explicit SectionPage(AppLock &lock) {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 8, 0, 8);
        auto *header = new QWidget();
        auto *inset = new QVBoxLayout(header);
        inset->setContentsMargins(16, 8, 16, 8);
        inset->addWidget(new TextLabel(QStringLiteral("Код-пароль"), 14, QFont::Medium, TextLabel::Tone::primary));
        column->addWidget(new LockSection(lock, header, this));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter(this).fillRect(rect(), QColor::fromRgba(ThemeManager::of(this).scheme.surface));
    }
};

class LockScreens : public HomeWorld, public ::testing::WithParamInterface<Mode> {
protected:
    void SetUp() override {
        HomeWorld::SetUp();
        TazuClient &alice = ready(slot(), QStringLiteral("alice"));
        alice.setThemeMode(GetParam() == Mode::light ? ThemeMode::light : ThemeMode::dark);
        root = std::make_unique<Root>(alice);
        root->lockClock = kNow;
        root->app.resize(kWindow);
        runSync(root->lock.setCode(QStringLiteral("2468")));
        // The theme's first fade has run out.
        spinFor(300);
    }
    void TearDown() override {
        root.reset();
        HomeWorld::TearDown();
    }

    // Shoots the window with no focus ring and no blinking cursor.
    void shoot(QWidget &widget, const char *name) {
        if (QWidget *focused = QApplication::focusWidget()) {
            focused->clearFocus();
        }
        spinFor(100);
        const QImage now = widget.grab().toImage();
        checkScreen(now, screenPath(name, GetParam()));
        const AppTheme &colours = ThemeManager::of(&widget);
        expectReadable(widget, now,
                       {colours.scheme.primary, colours.scheme.error, colours.scheme.onSurfaceVariant,
                        kit::colour(colours.scheme.onSurface, kit::kDisabledOpacity).rgba(),
                        kit::colour(colours.scheme.onSurfaceVariant, kit::kDisabledOpacity).rgba()});
    }

    std::unique_ptr<Root> root;
};

TEST_P(LockScreens, LockScreen) {
    root->lock.lockNow();
    ASSERT_TRUE(root->app.navigator().top()->findChild<LockGate *>()->showsLock());
    shoot(root->app, "lock-screen");
}

TEST_P(LockScreens, LockScreenWaiting) {
    root->lock.lockNow();
    for (int miss = 0; miss < 5; ++miss) {
        ASSERT_FALSE(runSync(root->lock.unlock(QStringLiteral("1111"))));
    }
    // The clock stands still: the wait line keeps its first reading.
    LockScreen *screen = root->app.navigator().top()->findChild<LockGate *>()->lockScreen();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->waitLine()->text().endsWith(QStringLiteral("31 с")));
    shoot(root->app, "lock-screen-waiting");
}

TEST_P(LockScreens, LockSection) {
    SectionPage page(root->lock);
    root->app.theme().attach(page);
    page.resize(480, page.heightForWidth(480));
    page.show();
    shoot(page, "lock-section");
}

INSTANTIATE_TEST_SUITE_P(Themes, LockScreens, ::testing::Values(Mode::light, Mode::dark),
                         [](const ::testing::TestParamInfo<Mode> &info) {
                             return info.param == Mode::light ? "light" : "dark";
                         });

} // namespace
} // namespace tazu::test
