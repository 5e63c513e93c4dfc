// Checks the committed start-up screenshots (docs/screens/startup-*.png,
// taken from the running program by docs/screens/make-startup-screens.sh):
// they are what the root window draws now, no text is cut, body text stands
// out from its background, every Cyrillic text is drawable in the theme's
// font, and the vertical spacing keeps to the 4 px grid.
//
// Exempt, because the theme fixes them: the primary colour 0xFF3390EC as
// text (the server line) at 3.6:1 on white, white on it in filled buttons,
// and the muted colour 0xFF707579 on the fixed field fill 0xFFF4F4F5; the
// sizes of the logos (96 and 88) and of the splash's ring (28).

#include "root_fixture.h"
#include "ui/support/screen_checks.h"

#include "app/ui/auth/auth_screen.h"
#include "app/ui/kit/segmented_button.h"
#include "app/ui/root/navigator.h"
#include "util/detached.h"

#include <QFontInfo>
#include <QLayout>
#include <QRawFont>
#include <QTest>

namespace tazu::test {
namespace {

constexpr double kBodyContrast = 4.5;

struct Exempt {
    QRgb text;
    QRgb background;
};

constexpr Exempt kExempt[] = {
    {0xFF3390EC, 0xFFFFFFFF},
    {0xFFFFFFFF, 0xFF3390EC},
    {0xFF707579, 0xFFF4F4F5},
};

enum class Screen { splash, signIn, registration };

const char *fileOf(Screen screen) {
    switch (screen) {
    case Screen::splash:
        return "startup-splash";
    case Screen::signIn:
        return "startup-sign-in";
    case Screen::registration:
        return "startup-registration";
    }
    return "";
}

class StartupScreens : public ClientWorld, public ::testing::WithParamInterface<Screen> {
protected:
    void SetUp() override {
        ClientWorld::SetUp();
        TazuClient &client = open(slot());
        root = std::make_unique<Root>(client);
        // Taken at the preferred size, which a small screen would cut.
        root->app.resize(TazuApp::kInitialSize);
        if (GetParam() != Screen::splash) {
            startDetached(client.restore(), QStringLiteral("вход"));
            ASSERT_TRUE(spinUntil([&] { return root->app.shown() == AuthStatus::loggedOut; }));
        }
        if (GetParam() == Screen::registration) {
            auto *mode = root->app.findChild<SegmentedButton *>(QStringLiteral("mode"));
            QTest::mouseClick(mode, Qt::LeftButton, {}, mode->segmentRect(1).center());
            ASSERT_TRUE(qobject_cast<AuthScreen *>(root->app.home())->registering());
            QTest::mouseMove(&root->app, QPoint(root->app.width() - 1, root->app.height() - 1));
        }
        // The theme's first fade has run out.
        spinFor(300);
    }
    void TearDown() override {
        root.reset();
        ClientWorld::TearDown();
    }

    [[nodiscard]] QString screenshot() const {
        return QStringLiteral(TAZU_SOURCE_DIR "/docs/screens/%1.png").arg(QLatin1String(fileOf(GetParam())));
    }

    std::unique_ptr<Root> root;
};

TEST_P(StartupScreens, TheCommittedScreenshotIsWhatTheWindowDrawsNow) {
    QImage committed;
    ASSERT_TRUE(committed.load(screenshot())) << screenshot().toStdString();
    ASSERT_EQ(committed.size(), TazuApp::kInitialSize);
    const QImage now = root->app.grab().toImage();
    ASSERT_EQ(now.size(), committed.size());
    // Font rasterising may differ by a shade here and there, and the ring
    // turns; a moved or changed element differs far more.
    EXPECT_LT(differingPixels(committed, now), now.width() * now.height() / 500)
        << "take them again with docs/screens/make-startup-screens.sh";
}

TEST_P(StartupScreens, NoTextIsCutOrRunsOutOfItsWidget) {
    const QList<DrawnText> texts = recordTexts(root->app);
    for (const DrawnText &t : texts) {
        EXPECT_FALSE(t.text.contains(QChar(0x2026)) && !t.text.startsWith(QStringLiteral("Готовлю")))
            << "shortened: " << t.text.toStdString();
        EXPECT_TRUE(t.clip.adjusted(-0.5, -0.5, 0.5, 0.5).contains(t.box))
            << t.text.toStdString() << " at " << t.box.x() << "," << t.box.y() << " " << t.box.width() << "x"
            << t.box.height() << " outside " << t.clip.x() << "," << t.clip.y() << " " << t.clip.width() << "x"
            << t.clip.height();
    }
}

TEST_P(StartupScreens, BodyTextStandsOutFromItsBackground) {
    QImage shot;
    ASSERT_TRUE(shot.load(screenshot()));
    shot = shot.convertToFormat(QImage::Format_RGB32);
    for (const DrawnText &t : recordTexts(root->app)) {
        if (t.colour.alphaF() < 0.5) {
            continue; // disabled
        }
        const QRgb background = dominant(shot, t.box.toAlignedRect());
        const QRgb text = over(t.colour, background);
        const bool exempt = std::any_of(std::begin(kExempt), std::end(kExempt), [&](const Exempt &e) {
            return e.text == (t.colour.rgba() | 0xFF000000) && e.background == background;
        });
        if (!exempt) {
            EXPECT_GE(contrast(text, background), kBodyContrast)
                << t.text.toStdString() << std::hex << " text " << text << " on " << background;
        }
    }
}

TEST_P(StartupScreens, EveryCyrillicTextIsDrawableInTheThemeFont) {
    const QRawFont roboto = QRawFont::fromFont(QFont(QStringLiteral("Roboto")), QFontDatabase::Cyrillic);
    ASSERT_TRUE(roboto.isValid());
    for (const DrawnText &t : recordTexts(root->app)) {
        EXPECT_EQ(QFontInfo(t.font).family(), QStringLiteral("Roboto")) << t.text.toStdString();
        for (const QChar c : t.text) {
            if (c.script() == QChar::Script_Cyrillic) {
                EXPECT_TRUE(roboto.supportsCharacter(c)) << t.text.toStdString();
            }
        }
    }
}

TEST_P(StartupScreens, VerticalSpacingKeepsToTheFourPixelGrid) {
    // Between the items of every column: what is shown, one under the other.
    for (const QLayout *column : root->app.findChildren<QLayout *>()) {
        if (column->metaObject() != &QVBoxLayout::staticMetaObject) {
            continue;
        }
        std::optional<QRect> previous;
        for (int i = 0; i < column->count(); ++i) {
            const QWidget *w = column->itemAt(i)->widget();
            if (!w || !w->isVisible()) {
                continue;
            }
            if (previous) {
                const int gap = w->geometry().top() - previous->bottom() - 1;
                EXPECT_EQ(gap % 4, 0) << w->metaObject()->className() << " " << w->objectName().toStdString()
                                      << " is " << gap << " px under the item above";
            }
            previous = w->geometry();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, StartupScreens,
                         ::testing::Values(Screen::splash, Screen::signIn, Screen::registration),
                         [](const ::testing::TestParamInfo<Screen> &info) {
                             return info.param == Screen::splash   ? "splash"
                                    : info.param == Screen::signIn ? "signIn"
                                                                   : "registration";
                         });

// The registration on a laptop screen with a window frame (1280x720, the
// smaller of the two the form must fit), light and dark:
// docs/screens/startup-registration-short-*.png, written by this test under
// Xvfb when TAZU_WRITE_SCREENS is set.
class ShortRegistration : public ClientWorld, public ::testing::WithParamInterface<bool> {};

TEST_P(ShortRegistration, TheWholeFormShowsTightened) {
    TazuClient &client = open(slot());
    client.setThemeMode(GetParam() ? ThemeMode::dark : ThemeMode::light);
    Root root(client);
    root.app.resize(framedOn(kSmallLaptop, kTitled));
    startDetached(client.restore(), QStringLiteral("вход"));
    ASSERT_TRUE(spinUntil([&] { return root.app.shown() == AuthStatus::loggedOut; }));
    auto *mode = root.app.findChild<SegmentedButton *>(QStringLiteral("mode"));
    QTest::mouseClick(mode, Qt::LeftButton, {}, mode->segmentRect(1).center());
    QTest::mouseMove(&root.app, QPoint(root.app.width() - 1, root.app.height() - 1));
    spinFor(300);
    checkScreen(root.app.grab().toImage(),
                QStringLiteral(TAZU_SOURCE_DIR "/docs/screens/startup-registration-short-%1.png")
                    .arg(GetParam() ? QStringLiteral("dark") : QStringLiteral("light")));
    for (const DrawnText &t : recordTexts(root.app)) {
        EXPECT_TRUE(t.clip.adjusted(-0.5, -0.5, 0.5, 0.5).contains(t.box)) << "cut: " << t.text.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, ShortRegistration, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Dark" : "Light"; });

} // namespace
} // namespace tazu::test
