// Checks the committed screenshots of the mini profile, the profile page,
// the style editor and the safety-number page (docs/screens/mini-profile-*,
// profile-page-*, profile-style-*, safety-number-*.png, written by this test
// under Xvfb when TAZU_WRITE_SCREENS is set), light and dark: they are what
// the screens draw now, no text is cut and body text stands out.
//
// Exempt from the contrast check, because they are fixed: white texts
// (initials on the avatars' gradients), texts in the theme's primary colour,
// the name in the colour the person chose, and on the profile's own colours
// (the card's see-through panel, the tinted page) the muted texts. The
// safety number's digits and QR code follow the accounts' random keys:
// those boxes are left out of the picture comparison.

#include "profile_world.h"
#include "ui/home/home_screens.h"

#include "app/look/appearance.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/nav/person_routes.h"
#include "app/ui/profile/profile_style_view.h"
#include "app/ui/profile/safety_number_view.h"
#include "app/ui/profile/user_profile_view.h"
#include "app/ui/root/home_controller.h"
#include "app/ui/widgets/pictures/avatar_frame.h"
#include "app/ui/widgets/profile/mini_profile.h"
#include "app/ui/widgets/profile/mini_profile_card.h"
#include "app/ui/widgets/profile/profile_effect.h"
#include "app/ui/widgets/qr_code.h"
#include "support/run_sync.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>

namespace tazu::test {
namespace {

constexpr QSize kWindow{1000, 720};
// The whole editor and the whole safety-number page, uncut.
constexpr QSize kTallWindow{1000, 1400};
constexpr QSize kSafetyWindow{1000, 940};
constexpr QRgb kNameColour = 0xFF7E57C2;

// The picture with the boxes filled in one colour.
QImage masked(QImage image, const QList<QRect> &boxes) {
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    for (const QRect &box : boxes) {
        painter.fillRect(box, Qt::magenta);
    }
    return image;
}

class ProfileScreens : public ProfileWorld, public ::testing::WithParamInterface<Mode> {
protected:
    void SetUp() override {
        ProfileWorld::SetUp();
        TazuClient &alice = ready(slot(), QStringLiteral("alice"));
        TazuClient &bob = ready(slot(), QStringLiteral("bobby"));
        direct(alice, bob);
        bobId = idOf(bob);
        ProfileStyle style;
        style.colors = {0x8E7CF0, 0x3E2C8F};
        style.frame = AvatarFrame(AvatarFrame::Kind::gold).id();
        style.name = {kNameColour & 0xFFFFFF};
        style.effect = ProfileEffect(ProfileEffect::Kind::sparkles).id();
        runSync(bob.setProfileStyle(style));
        runSync(bob.updateProfile(QStringLiteral("Борис Ветров"), QStringLiteral("Хожу в горы, варю кофе, "
                                                                              "отвечаю вечером.")));
        ASSERT_TRUE(spinUntil([&] {
            const std::optional<UserPublic> seen = alice.users().cached(bobId);
            return seen && seen->style == std::optional<ProfileStyle>(style) && !seen->bio.isEmpty();
        }));
        alice.setThemeMode(GetParam() == Mode::light ? ThemeMode::light : ThemeMode::dark);
        root = std::make_unique<Root>(alice);
        // Effects and frames hold still, so every picture is the same.
        root->providers.appearance().setReduceMotion(true);
        root->app.resize(kWindow);
        spinFor(300);
    }
    void TearDown() override {
        root.reset();
        ProfileWorld::TearDown();
    }

    HomeController &controller() { return shellOf(*root).controller(); }
    template<typename View>
    View *shown() {
        for (View *view : root->app.findChildren<View *>()) {
            if (view->isVisible()) {
                return view;
            }
        }
        return nullptr;
    }
    // The colours exempt from the contrast check; with `tinted` also the muted texts.
    QList<QRgb> fixed(bool tinted) {
        const AppTheme &theme = ThemeManager::of(&root->app);
        QList<QRgb> colours{theme.scheme.primary, kNameColour};
        if (tinted) {
            colours.append(theme.colors.muted);
        }
        return colours;
    }
    // Checks the window's picture, and the texts of `readable` (the window unless given).
    void check(const char *name, bool tinted, QWidget *readable = nullptr) {
        spinFor(200);
        const QImage now = root->app.grab().toImage();
        checkScreen(now, screenPath(name, GetParam()));
        QWidget &texts = readable ? *readable : root->app;
        expectReadable(texts, readable ? readable->grab().toImage() : now, fixed(tinted));
    }

    qint64 bobId = 0;
    std::unique_ptr<Root> root;
};

TEST_P(ProfileScreens, MiniProfile) {
    QWidget *popup = showMiniProfile(root->app, root->providers, bobId, root->app.mapToGlobal(QPoint(420, 160)),
                                     personRoutes(root->app, root->providers));
    ASSERT_NE(popup, nullptr);
    auto *card = popup->findChild<MiniProfileCard *>();
    ASSERT_TRUE(spinUntil([&] { return card->graphicsEffect() == nullptr; }));
    // The list under the barrier is dimmed on purpose: only the card's texts count.
    check("mini-profile", true, card);
}

TEST_P(ProfileScreens, ProfilePage) {
    controller().open(ProfilePage{bobId}, true);
    ASSERT_TRUE(spinUntil([&] { return shown<UserProfileView>() && shown<UserProfileView>()->header(); }));
    check("profile-page", true);
}

TEST_P(ProfileScreens, ProfileStyle) {
    root->app.resize(kTallWindow);
    controller().open(ProfileStylePage{}, true);
    ASSERT_TRUE(spinUntil([&] { return shown<ProfileStyleView>() != nullptr; }));
    check("profile-style", false);
}

TEST_P(ProfileScreens, SafetyNumber) {
    root->app.resize(kSafetyWindow);
    controller().open(SafetyNumberPage{bobId}, true);
    ASSERT_TRUE(spinUntil([&] { return shown<SafetyNumberView>() && shown<SafetyNumberView>()->number(); }));
    SafetyNumberView &view = *shown<SafetyNumberView>();
    spinFor(200);
    QList<QRect> random;
    for (QLabel *label : view.digitLabels()) {
        random.append(QRect(label->mapTo(&root->app, QPoint(0, 0)), label->size()));
    }
    random.append(QRect(view.qrCode().mapTo(&root->app, QPoint(0, 0)), view.qrCode().size()));
    const QImage now = root->app.grab().toImage();
    const QString path = screenPath("safety-number", GetParam());
    if (qEnvironmentVariableIsSet("TAZU_WRITE_SCREENS")) {
        ASSERT_TRUE(now.save(path)) << path.toStdString();
    }
    QImage committed;
    ASSERT_TRUE(committed.load(path)) << path.toStdString();
    ASSERT_EQ(committed.size(), now.size());
    EXPECT_LT(differingPixels(masked(committed, random), masked(now, random)), now.width() * now.height() / 500)
        << "differs from " << path.toStdString() << "; write it again with TAZU_WRITE_SCREENS=1 under Xvfb";
    expectReadable(root->app, now, fixed(false));
}

INSTANTIATE_TEST_SUITE_P(Modes, ProfileScreens, ::testing::Values(Mode::light, Mode::dark),
                         [](const auto &info) { return info.param == Mode::light ? "light" : "dark"; });

} // namespace
} // namespace tazu::test
