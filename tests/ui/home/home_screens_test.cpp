// Checks the committed screenshots of the home shell (docs/screens/home-*.png,
// written by this test under Xvfb when TAZU_WRITE_SCREENS is set): they are
// what the shell and the avatars draw now, no text is cut and body text
// stands out from its background.
//
// Exempt, because they are fixed: white initials on the avatars' fixed
// gradients, and the white hint on its 18 % black pill over the wallpaper.

#include "home_screens.h"

#include "app/look/appearance.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/widgets/avatar.h"

#include <QGridLayout>
#include <QPainter>

namespace tazu::test {
namespace {

constexpr QSize kWindow{1000, 640};
const QList<double> kSizes = {36, 40, 48, 54, 64};

// The avatars of one shape: every size, the seven colour pairs, the online
// dot and the saved-messages avatar.
class Sheet final : public QWidget {
public:
    Sheet(Providers &providers) {
        auto *grid = new QGridLayout(this);
        grid->setSpacing(12);
        grid->setContentsMargins(16, 16, 16, 16);
        const QStringList names = {QStringLiteral("Анна Петрова"), QStringLiteral("Борис"), QStringLiteral("42 отдел"),
                                   QStringLiteral("Вера Ким"),     QStringLiteral("Глеб"),  QStringLiteral("Дина Осипова"),
                                   QStringLiteral("Егор Ли")};
        for (int row = 0; row < kSizes.size(); ++row) {
            for (int pair = 0; pair < 7; ++pair) {
                Avatar::Fields fields;
                fields.userId = pair;
                fields.name = names[pair];
                fields.size = kSizes[row];
                fields.online = pair % 3 == 0;
                grid->addWidget(new Avatar(providers, fields), row, pair, Qt::AlignCenter);
            }
            grid->addWidget(new SavedMessagesAvatar(kSizes[row]), row, 7, Qt::AlignCenter);
        }
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter(this).fillRect(rect(), QColor::fromRgba(ThemeManager::of(this).scheme.surface));
    }
};

class HomeScreens : public HomeWorld, public ::testing::WithParamInterface<Mode> {
protected:
    void SetUp() override {
        HomeWorld::SetUp();
        TazuClient &alice = ready(slot(), QStringLiteral("alice"));
        alice.setThemeMode(GetParam() == Mode::light ? ThemeMode::light : ThemeMode::dark);
        root = std::make_unique<Root>(alice);
        root->app.resize(kWindow);
        // The theme's first fade has run out.
        spinFor(300);
    }
    void TearDown() override {
        root.reset();
        HomeWorld::TearDown();
    }

    std::unique_ptr<Root> root;
};

TEST_P(HomeScreens, WideAndEmpty) {
    HomeShell &shell = shellOf(*root);
    ASSERT_TRUE(shell.wide());
    const QImage now = root->app.grab().toImage();
    checkScreen(now, screenPath("home-wide-empty", GetParam()));
    expectReadable(root->app, now);
}

TEST_P(HomeScreens, Avatars) {
    // Both shapes, one above the other.
    QList<QImage> halves;
    for (const bool rounded : {false, true}) {
        root->providers.appearance().setRoundedAvatars(rounded);
        Sheet sheet(root->providers);
        root->app.theme().attach(sheet);
        sheet.adjustSize();
        sheet.show();
        spinFor(50);
        halves.append(sheet.grab().toImage());
        expectReadable(sheet, halves.last());
    }
    QImage both(halves[0].width(), halves[0].height() + halves[1].height(), QImage::Format_RGB32);
    both.setDevicePixelRatio(halves[0].devicePixelRatio());
    {
        QPainter painter(&both);
        painter.drawImage(QPoint(0, 0), halves[0]);
        painter.drawImage(QPointF(0, halves[0].height() / halves[0].devicePixelRatio()), halves[1]);
    }
    checkScreen(both, screenPath("home-avatars", GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Themes, HomeScreens, ::testing::Values(Mode::light, Mode::dark),
                         [](const auto &info) { return info.param == Mode::light ? "light" : "dark"; });

} // namespace
} // namespace tazu::test
