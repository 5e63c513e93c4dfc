// Checks the committed screenshots of the group header (docs/screens/
// group-banner-*.png, written by this test under Xvfb when
// TAZU_WRITE_SCREENS is set): no, one and two colours, the avatar's upload
// veil at 50 % and the cover being prepared and at 50 %.

#include "ui/home/home_screens.h"

#include "app/ui/groups/group_banner.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/theme_manager.h"

#include <QHBoxLayout>
#include <QPainter>

namespace tazu::test {
namespace {

// Three banners side by side on the theme's surface, one for each number of background colours,
// with the overlays spread over the last two.
class BannerSheet final : public QWidget {
public:
    explicit BannerSheet(Providers &providers) {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 16);
        row->setSpacing(12);
        struct Look {
            QList<RgbColour> bg;
            std::optional<double> avatar;
            std::optional<double> cover;
            QString about;
        };
        // A progress without a value shows no overlay, -1 stands for work whose share is not known
        // yet, and 0.5 for half done.
        const QList<Look> looks{
            {{}, std::nullopt, std::nullopt, QStringLiteral("Без цветов и без картинки")},
            {{0xE0506A}, 0.5, -1, QStringLiteral("Один цвет; аватарка грузится, фон готовится")},
            {{0x2B9348, 0xF9C80E}, -1, 0.5, {}},
        };
        qint64 chatId = 40;
        for (const Look &look : looks) {
            GroupBanner::Fields fields;
            // Counts up before use, so the banners get the ids 41, 42 and 43.
            fields.chatId = ++chatId;
            fields.title = QStringLiteral("Клуб любителей чая");
            fields.about = look.about;
            fields.subtitle = QStringLiteral("12 участников");
            fields.face.bg = look.bg;
            fields.avatarProgress = look.avatar;
            fields.coverProgress = look.cover;
            // Tests whether a value is present and not how large it is, so -1 counts too: the
            // second and third banners carry the message, the first does not.
            if (look.cover) {
                fields.message = QStringLiteral("Фон не сохранился: нет связи");
            }
            auto *banner = new GroupBanner(providers, fields);
            banner->setFixedWidth(300);
            // Top alignment leaves each banner at its own height; otherwise the row would stretch
            // them all to the tallest.
            row->addWidget(banner, 0, Qt::AlignTop);
        }
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter(this).fillRect(rect(), QColor::fromRgba(ThemeManager::of(this).scheme.surface));
    }
};

class GroupBannerScreens : public HomeWorld, public ::testing::WithParamInterface<Mode> {};

TEST_P(GroupBannerScreens, NoneOneAndTwoColoursWithBothOverlays) {
    // The switch is global to the process, so it is set before any widget is made and put back at
    // the end for the tests that follow.
    Animation::setReducedMotion(true);
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    alice.setThemeMode(GetParam() == Mode::light ? ThemeMode::light : ThemeMode::dark);
    Root root(alice);
    spinFor(300);
    // Declared after the root, so the banners are gone before the providers they use.
    BannerSheet sheet(root.providers);
    // The sheet is a window of its own outside the app's widget tree and has to be joined to the
    // theme, from which paintEvent takes its surface colour.
    root.app.theme().attach(sheet);
    sheet.adjustSize();
    sheet.show();
    spinFor(300);
    const QImage now = sheet.grab().toImage();
    checkScreen(now, screenPath("group-banner", GetParam()));
    expectReadable(sheet, now);
    Animation::setReducedMotion(false);
}

// The mode picks the theme as well as the picture to compare with, and its name ends the test's
// name.
INSTANTIATE_TEST_SUITE_P(Themes, GroupBannerScreens, ::testing::Values(Mode::light, Mode::dark),
                         [](const auto &info) { return info.param == Mode::light ? "light" : "dark"; });

} // namespace
} // namespace tazu::test
