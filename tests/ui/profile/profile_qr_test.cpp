// The profile QR page: the card's colours, its code read back by a QR
// reader, copying the link and saving the card, over a stand-in server;
// and its screenshots under docs/screens (written under Xvfb when
// TAZU_WRITE_SCREENS is set).
//
// Exempt from the contrast check, because their colours are fixed by the
// card: the name and username on the card's gradient, and the outlined
// buttons' labels in the theme's primary colour.

#include "ui/groups/link_world.h"
#include "ui/home/home_screens.h"
#include "ui/support/qr_decode.h"

#include "app/look/argb.h"
#include "app/state/users_model.h"
#include "app/ui/kit/app_bar.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/profile/profile_qr_card.h"
#include "app/ui/profile/profile_qr_view.h"
#include "app/ui/root/home_pages.h"
#include "app/ui/widgets/links/profile_link.h"
#include "app/ui/widgets/qr_code.h"
#include "support/run_sync.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QTest>

namespace tazu::test {
namespace {

// Checks the colour rules of the profile card as plain calculations first, then drives live views
// against a server. The live tests build either a lone view over one client's services or a whole
// app window, run the event loop until the view has a card, and only then click or read pixels.
// Saving goes through a picker supplied by the test, so no dialog opens and the proposed name can
// be inspected. The picture tests run once for each theme and set the profile's style before the
// window is built.
constexpr QRgb kPrimary = 0xFF3F51B5;

// Profile colours come in without alpha and must come out opaque: 0x4CAF50 gives 0xFF4CAF50. With
// no colours the gradient starts at the given primary and ends 40% towards black; a single colour
// ends 35% towards black; two colours are used as they are.
TEST(ProfileQr, CardColoursFollowTheProfilesBackground) {
    const ProfileQrCard::Colours none = ProfileQrCard::coloursOf({}, kPrimary);
    EXPECT_EQ(none.first.rgba(), kPrimary);
    EXPECT_EQ(none.last.rgba(), argb::lerp(kPrimary, argb::kBlack, 0.40));

    const ProfileQrCard::Colours one = ProfileQrCard::coloursOf({0x4CAF50}, kPrimary);
    EXPECT_EQ(one.first.rgba(), 0xFF4CAF50);
    EXPECT_EQ(one.last.rgba(), argb::lerp(0xFF4CAF50, argb::kBlack, 0.35));

    const ProfileQrCard::Colours two = ProfileQrCard::coloursOf({0x123456, 0xABCDEF}, kPrimary);
    EXPECT_EQ(two.first.rgba(), 0xFF123456);
    EXPECT_EQ(two.last.rgba(), 0xFFABCDEF);
    EXPECT_EQ(two.text.rgba(), argb::kWhite) << "a dark first colour takes white text";
    EXPECT_LE(argb::luminance(two.code.rgba()), 0.12);
    // The code's colour derives from the last gradient colour, not the first. The tolerance leaves
    // room for channels being rounded to whole numbers.
    EXPECT_NEAR(argb::Hsl::of(two.code.rgba()).hue, argb::Hsl::of(0xFFABCDEF).hue, 2) << "only darker, same hue";

    const ProfileQrCard::Colours white = ProfileQrCard::coloursOf({0xFFFFFF}, kPrimary);
    EXPECT_EQ(white.text.rgba(), 0xFF1C1C1Eu);
    EXPECT_LE(argb::luminance(white.code.rgba()), 0.12);
    // Guards the check above: white darkened by 35% is still brighter than 0.12, so using the
    // gradient's end unchanged for the code would fail.
    EXPECT_GT(argb::luminance(argb::lerp(0xFFFFFFFF, argb::kBlack, 0.35)), 0.12) << "the code had to be darkened";

    // An already dark colour is kept as it is.
    const ProfileQrCard::Colours dark = ProfileQrCard::coloursOf({0xFFFFFF, 0x101010}, kPrimary);
    // The first colour is white here, so this also shows that a bright start does not affect the
    // code's colour.
    EXPECT_EQ(dark.code.rgba(), 0xFF101010u);
}

// Tests using this fixture declare the services and the list of names before the view, so the
// view, which holds the picker, is destroyed first.
class ProfileQrLive : public LinkWorld {
protected:
    // A page of `userId` over alice's services, saving through `picker`.
    std::unique_ptr<ProfileQrView> page(ClientServices &services, qint64 userId, SavePicker picker) {
        auto view = std::make_unique<ProfileQrView>(services.providers, pages, userId, std::move(picker));
        view->resize(480, 760);
        view->show();
        // ASSERT_TRUE works only in functions returning void, so a wait that gives up is recorded
        // as a failure and the view is returned with a null card().
        EXPECT_TRUE(spinUntil([&] { return view->card() != nullptr; }));
        return view;
    }
};

// Stands in for the save dialog: notes the proposed name and answers with `path`. `names` is
// captured by reference and must outlive the picker. The answer always holds a value, as when
// somebody has chosen a file.
SavePicker recordingPicker(QStringList &names, QString path) {
    return [&names, path](QWidget &, QString name) -> QCoro::Task<std::optional<QString>> {
        names.append(name);
        co_return path;
    };
}

TEST_F(ProfileQrLive, TheCardAtThreeTimesReadsAsTheProfileLink) {
    ClientServices services(*alice);
    QStringList names;
    const auto view = page(services, idOf(*bobby), recordingPicker(names, QString()));
    const QImage shot = view->card()->render(3);
    EXPECT_EQ(shot.width(), 3 * ProfileQrCard::kWidth);
    // Decoding the rendered pixels covers the drawing as well as the text, and the reader reports
    // the error-correction level too, so a change of level fails even if the link still reads.
    const std::optional<QrReading> reading = readQr(shot);
    ASSERT_TRUE(reading.has_value());
    EXPECT_EQ(reading->text, profileLink(server(), QStringLiteral("bobby")));
    EXPECT_EQ(reading->level, QStringLiteral("M"));
}

TEST_F(ProfileQrLive, SavingHandsTheDialogANamedPngOfTheCardAtThreeTimes) {
    ClientServices services(*alice);
    QStringList names;
    const QString path = home() + QStringLiteral("/card.png");
    const auto view = page(services, idOf(*bobby), recordingPicker(names, path));
    QTest::mouseClick(view->saveButton(), Qt::LeftButton);
    // The picker is a coroutine and the file is written after the click, so the event loop runs
    // until it appears.
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(path); }));
    // Comparing the whole list also proves that the picker was asked exactly once.
    EXPECT_EQ(names, QStringList{QStringLiteral("Tazu-bobby.png")});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The raw signature is checked before decoding. The escape ends after 89 because P is not a
    // hex digit.
    EXPECT_TRUE(bytes.startsWith("\x89PNG"));
    const QImage saved = QImage::fromData(bytes, "PNG");
    EXPECT_EQ(saved.width(), 900);
    EXPECT_EQ(saved.height(), 3 * view->card()->height());
    const std::optional<QrReading> reading = readQr(saved);
    ASSERT_TRUE(reading.has_value());
    EXPECT_EQ(reading->text, profileLink(server(), QStringLiteral("bobby")));
}

TEST_F(ProfileQrLive, CopyingPutsTheLinkOnTheClipboard) {
    ClientServices services(*alice);
    QStringList names;
    const auto view = page(services, idOf(*alice), recordingPicker(names, QString()));
    // The clipboard is shared by the whole process; clearing it keeps a link left by something
    // else from passing the test.
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(view->copyButton(), Qt::LeftButton);
    // Read straight after the click with no wait, so the copy has to happen within the click
    // itself.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), profileLink(server(), QStringLiteral("alice")));
    QWidget *bar = SnackBarHost::of(*view).current();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(shownText(*bar), QStringLiteral("Ссылка скопирована"));
    // Copying must not ask where to save.
    EXPECT_TRUE(names.isEmpty());
}

TEST_F(ProfileQrLive, TheOwnPageAndAnothersAreTitledApart) {
    Root root(*alice);
    resize(root, 900);
    HomeController &controller = shellOf(root).controller();
    // Looked up anew on each call, because opening another page may replace the view and leave a
    // kept pointer dangling.
    const auto shown = [&] { return root.app.findChild<ProfileQrView *>(); };
    controller.open(ProfileQrPage{idOf(*alice)}, true);
    ASSERT_TRUE(spinUntil([&] { return shown() && shown()->card(); }));
    EXPECT_TRUE(shown()->isOwn());
    EXPECT_EQ(shown()->bar().title(), QStringLiteral("Мой QR-код"));
    controller.open(ProfileQrPage{idOf(*carol)}, true);
    // Without the isOwn() condition the wait could end at once on alice's page, which already has
    // a card.
    ASSERT_TRUE(spinUntil([&] { return shown() && !shown()->isOwn() && shown()->card(); }));
    EXPECT_EQ(shown()->bar().title(), QStringLiteral("QR-код профиля"));
    EXPECT_TRUE(shownText(*shown()).contains(QStringLiteral("Камера телефона откроет этот профиль в Tazu.")));
    EXPECT_TRUE(shownText(*shown()).contains(QStringLiteral("@carol")));
}

TEST_F(ProfileQrLive, AnUnknownUserShowsASpinnerUntilFetched) {
    ClientServices services(*alice);
    ASSERT_FALSE(alice->users().cached(idOf(*carol)).has_value());
    ProfileQrView view(services.providers, pages, idOf(*carol));
    // No event loop has run since construction, so the fetched user cannot have arrived yet. The
    // view is never shown in this test: loading must not depend on that.
    EXPECT_EQ(view.card(), nullptr);
    ASSERT_TRUE(spinUntil([&] { return view.card() != nullptr; }));
    EXPECT_EQ(view.bar().title(), QStringLiteral("QR-код профиля"));
}

TEST_F(ProfileQrLive, AFetchThatFailsOffersARetryInsteadOfSpinningOn) {
    ClientServices services(*alice);
    // Set before the view is built, since its first fetch has to meet the error. With a count of 1
    // only that request fails, and the retry below gets through.
    control(QStringLiteral("/control/fail"), Json{{"method", "GET"},
                                                  {"path", "/api/users/*"},
                                                  {"count", 1},
                                                  {"status", 500},
                                                  {"code", "server_error"},
                                                  {"message", "Сервер устал"}});
    ProfileQrView view(services.providers, pages, idOf(*carol));
    view.resize(480, 760);
    view.show();
    // isVisibleTo() asks about the button relative to the view, so the result does not depend on
    // the window itself being on screen.
    ASSERT_TRUE(spinUntil([&] { return view.retryButton()->isVisibleTo(&view); }));
    EXPECT_EQ(view.card(), nullptr);
    EXPECT_TRUE(shownText(view).contains(QStringLiteral("Не удалось загрузить профиль")));
    spinFor(300);
    checkScreen(view.grab().toImage(), QStringLiteral(TAZU_SOURCE_DIR "/docs/screens/profile-qr-failed.png"));
    QTest::mouseClick(view.retryButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return view.card() != nullptr; }));
    EXPECT_FALSE(view.retryButton()->isVisibleTo(&view));
    EXPECT_FALSE(shownText(view).contains(QStringLiteral("Не удалось загрузить профиль")));
}

// The own page in both themes with a style of two colours, and a white one.
class ProfileQrScreens : public LinkWorld, public ::testing::WithParamInterface<Mode> {
protected:
    // Style and theme are set on the client before Root is created, so the window is built with
    // them. A failed ASSERT_TRUE leaves only this method, not the calling test.
    void shoot(const std::optional<ProfileStyle> &style, const QString &path) {
        runSync(alice->setProfileStyle(style));
        alice->setThemeMode(GetParam() == Mode::light ? ThemeMode::light : ThemeMode::dark);
        Root root(*alice);
        root.app.resize(480, 760);
        // Parks the pointer in a corner so that no hover effect gets into the picture.
        QTest::mouseMove(&root.app, QPoint(5, 5));
        shellOf(root).controller().open(ProfileQrPage{idOf(*alice)}, true);
        ProfileQrView *view = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (view = root.app.findChild<ProfileQrView *>()) && view->card(); }));
        spinFor(500);
        const QImage now = root.app.grab().toImage();
        // The picture is of the whole window, so the code's rectangle is mapped to window
        // coordinates before it is passed on.
        const QrCode &code = view->card()->code();
        // The code holds the stand-in server's port, which changes from run to run; the tests above read it.
        checkScreen(withCommittedArea(now, QRect(code.mapTo(&root.app, QPoint()), code.size()), path), path);
        const ProfileQrCard::Colours colours = view->card()->colours();
        QColor username = colours.text;
        // The exemption list needs the exact colour including alpha: 0.75 becomes 191 of 255, so
        // white text would be listed as 0xBFFFFFFF.
        username.setAlphaF(0.75);
        expectReadable(root.app, now,
                       {colours.text.rgba(), username.rgba(), ThemeManager::of(&root.app).scheme.primary});
    }
};

TEST_P(ProfileQrScreens, TheOwnPage) {
    ProfileStyle style;
    style.colors = {0x5E35B1, 0x00897B};
    shoot(style, screenPath("profile-qr", GetParam()));
    // The white picture has one file with no theme in its name, so only one of the two runs may
    // compare against it.
    if (GetParam() == Mode::light) {
        style.colors = {0xFFFFFF};
        shoot(style, QStringLiteral(TAZU_SOURCE_DIR "/docs/screens/profile-qr-white.png"));
    }
}

// The lambda names each run, giving Themes/ProfileQrScreens.TheOwnPage/light and the same with
// /dark; these names must be unique.
INSTANTIATE_TEST_SUITE_P(Themes, ProfileQrScreens, ::testing::Values(Mode::light, Mode::dark),
                         [](const auto &info) { return info.param == Mode::light ? "light" : "dark"; });

} // namespace
} // namespace tazu::test
