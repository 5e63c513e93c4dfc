// Checks the committed screenshots of the sign-in screen whose server
// address has no TLS (docs/screens/sign-in-plain-server-light.png and
// -dark.png, written by this test under Xvfb when TAZU_WRITE_SCREENS is set):
// the warning under the address shows whole, and what the window draws now
// is what was committed.

#include "root_fixture.h"
#include "ui/support/screen_checks.h"

#include "app/prefs.h"
#include "app/ui/kit/theme_manager.h"
#include "util/detached.h"

#include <QApplication>
#include <QSettings>

namespace tazu::test {
namespace {

const QString kWarningStart = QStringLiteral("Адрес с");

class PlainServerScreens : public ClientWorld, public ::testing::WithParamInterface<ThemeMode> {
protected:
    void SetUp() override {
        ClientWorld::SetUp();
        ClientSlot &s = slot();
        // The stand-in server of the tests speaks plain HTTP.
        Prefs(std::make_unique<QSettings>(s.settingsPath, QSettings::IniFormat)).setServer(url());
        TazuClient &client = open(s);
        client.setThemeMode(GetParam());
        root = std::make_unique<Root>(client);
        root->app.resize(TazuApp::kInitialSize);
        startDetached(client.restore(), QStringLiteral("вход"));
        ASSERT_TRUE(spinUntil([&] { return root->app.shown() == AuthStatus::loggedOut; }));
        if (QWidget *focused = QApplication::focusWidget()) {
            focused->clearFocus();
        }
        // The theme's first fade has run out.
        spinFor(300);
    }
    void TearDown() override {
        root.reset();
        ClientWorld::TearDown();
    }

    std::unique_ptr<Root> root;
};

TEST_P(PlainServerScreens, TheWarningShowsWholeUnderTheAddress) {
    const QWidget *warning = root->app.findChild<QWidget *>(QStringLiteral("plainServer"));
    ASSERT_TRUE(warning && warning->isVisible());
    // The warning is drawn in runs, the address apart from the words.
    const QList<DrawnText> texts = recordTexts(root->app);
    const auto start = std::find_if(texts.cbegin(), texts.cend(),
                                    [](const DrawnText &t) { return t.text.startsWith(kWarningStart); });
    ASSERT_NE(start, texts.cend());
    EXPECT_EQ(start->colour.rgba(), ThemeManager::of(&root->app).scheme.error);
    for (const DrawnText &t : texts) {
        EXPECT_TRUE(t.clip.adjusted(-0.5, -0.5, 0.5, 0.5).contains(t.box)) << "cut: " << t.text.toStdString();
    }
    checkScreen(root->app.grab().toImage(),
                QStringLiteral(TAZU_SOURCE_DIR "/docs/screens/sign-in-plain-server-%1.png")
                    .arg(GetParam() == ThemeMode::dark ? QStringLiteral("dark") : QStringLiteral("light")));
}

INSTANTIATE_TEST_SUITE_P(Screens, PlainServerScreens, ::testing::Values(ThemeMode::light, ThemeMode::dark),
                         [](const ::testing::TestParamInfo<ThemeMode> &info) {
                             return info.param == ThemeMode::dark ? "dark" : "light";
                         });

} // namespace
} // namespace tazu::test
