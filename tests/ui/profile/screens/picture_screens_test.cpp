// Checks the committed screenshots of the profile pictures (docs/screens/
// profile-header-*.png, avatar-crop.png and avatar-gallery.png, written by
// this test under Xvfb when TAZU_WRITE_SCREENS is set): headers with and
// without a band under an avatar upload at 50 % and a cover being prepared,
// the crop page and the gallery. White texts stand on the fixed dark veils.

#include "ui/home/home_screens.h"

#include "app/media/media_service.h"
#include "app/state/picture_busy.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/nav/avatar_crop.h"
#include "app/ui/nav/profile_gallery.h"
#include "app/ui/widgets/pictures/avatar_crop_page.h"
#include "app/ui/widgets/pictures/public_picture.h"
#include "app/ui/widgets/profile/profile_header.h"
#include "app/ui/widgets/profile_palette.h"
#include "app/ui/widgets/styled_name.h"
#include "app/ui/widgets/viewer_bar.h"
#include "support/run_sync.h"
#include "support/test_media.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTest>

namespace tazu::test {
namespace {

constexpr QSize kWindow(900, 640);

// Two headers side by side on the page's surface: with a band, without one.
class HeaderSheet final : public QWidget {
public:
    HeaderSheet(Providers &providers, const UserPublic &banded, const UserPublic &bare) {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 16);
        for (const UserPublic &user : {banded, bare}) {
            ProfileHeader::Fields fields;
            fields.user = user;
            fields.subtitle = QStringLiteral("@") + user.username;
            auto *header = new ProfileHeader(providers, fields);
            header->setFixedWidth(360);
            row->addWidget(header, 0, Qt::AlignTop);
        }
        // With the width fixed, adjustSize() in grabSheet() has only the height to settle.
        setFixedWidth(720);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        // The colour comes from the theme attached to the sheet, which is why grabSheet() attaches
        // it before showing. The painter is a temporary and ends with this statement, before the
        // headers paint themselves.
        QPainter(this).fillRect(rect(), QColor::fromRgba(ThemeManager::of(this).scheme.surface));
    }
};

class PictureScreens : public HomeWorld, public ::testing::WithParamInterface<Mode> {
protected:
    void SetUp() override {
        HomeWorld::SetUp();
        // Keeps running animations out of the screenshots. The setting is static, so TearDown()
        // has to put it back for later tests.
        Animation::setReducedMotion(true);
        alice = &ready(slot(), QStringLiteral("alice"));
        // Chosen before the window is built, so the window starts in the theme under test.
        alice->setThemeMode(GetParam() == Mode::light ? ThemeMode::light : ThemeMode::dark);
        root = std::make_unique<Root>(*alice);
        root->app.resize(kWindow);
        spinFor(300);
    }
    void TearDown() override {
        // The window works over Alice's client, so it goes before the base class takes its world
        // down.
        root.reset();
        Animation::setReducedMotion(false);
        HomeWorld::TearDown();
    }

    QImage grabSheet(QWidget &sheet) {
        root->app.theme().attach(sheet);
        sheet.adjustSize();
        sheet.show();
        // Runs the event loop for a while, so that layout and painting have settled before the
        // grab.
        spinFor(300);
        return sheet.grab().toImage();
    }

    // Not owned: it points to the client that ready() returned in SetUp().
    TazuClient *alice = nullptr;
    std::unique_ptr<Root> root;
};

TEST_P(PictureScreens, ProfileHeaders) {
    // A local copy: the changed name and style go only to the headers, not to the server or to
    // Alice's own state.
    UserPublic banded = alice->me()->user;
    banded.displayName = QStringLiteral("Алиса Смирнова");
    ProfileStyle style;
    style.colors = {0x7B5CFF, 0x21C8F6};
    style.name = {0x7B1FA2};
    banded.style = style;
    UserPublic bare = banded;
    // Another id, so that the second header does not belong to the signed-in account.
    bare.id = banded.id + 1;
    bare.displayName = QStringLiteral("Борис Петров");
    bare.username = QStringLiteral("boris");
    // The copy brought the band's style along; without this both headers would look the same.
    bare.style.reset();

    // The name in its colour is large text: it needs 3:1, as the look's own screens check.
    const QRgb surface = root->app.theme().current().scheme.surface;
    // The name's colour goes through readableOn() against the theme's surface, so the exempted
    // colour can differ between the light and the dark run.
    const QList<QRgb> large{readableOn(ProfilePalette::color(style.name.front()), QColor::fromRgba(surface)).rgba()};
    PictureBusy &busy = alice->pictureBusy();
    busy.start(QStringLiteral("avatar"));
    busy.setProgress(0.5);
    HeaderSheet avatarUpload(root->providers, banded, bare);
    const QImage first = grabSheet(avatarUpload);
    expectReadable(avatarUpload, first, large);
    // No progress is set after this start, unlike for the avatar, so the second sheet shows the
    // state that start() leaves.
    busy.start(QStringLiteral("cover"));
    HeaderSheet coverUpload(root->providers, banded, bare);
    const QImage second = grabSheet(coverUpload);
    expectReadable(coverUpload, second, large);
    busy.finish();

    // QImage leaves its pixels uninitialised, so the two sheets have to cover it entirely. They do
    // because both have the same fixed width and the height is the sum of theirs.
    QImage both(first.width(), first.height() + second.height(), QImage::Format_RGB32);
    both.setDevicePixelRatio(first.devicePixelRatio());
    {
        QPainter painter(&both);
        painter.drawImage(QPoint(0, 0), first);
        // Image sizes are in device pixels, but the painter works in logical ones once the ratio
        // is set. At a ratio of 2, a first sheet 600 pixels high puts the second at y = 300.
        painter.drawImage(QPointF(0, first.height() / first.devicePixelRatio()), second);
    }
    checkScreen(both, screenPath("profile-header", GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Themes, PictureScreens, ::testing::Values(Mode::light, Mode::dark),
                         [](const auto &info) { return info.param == Mode::light ? "light" : "dark"; });

// The crop page and the gallery are black whatever the theme: one picture each.
class PictureScreensBlack : public PictureScreens {};

TEST_P(PictureScreensBlack, CropPageAndGallery) {
    QImage photo = patternImage(900, 600, 7);
    const QByteArray bytes = encodePicture(photo, "jpeg");
    // The task is kept and not waited for: it belongs to a page that stays open until the button
    // below is clicked, so waiting here would block the test.
    auto cropping = cropAvatar(shellOf(*root), bytes);
    AvatarCropPage *page = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        // Looked up again in each round, as the page may not exist yet. Requiring decoded() keeps
        // a page without its photo out of the screenshot.
        page = root->app.findChild<AvatarCropPage *>();
        return page && page->decoded() && page->isVisible();
    }));
    spinFor(300);
    const QImage crop = root->app.grab().toImage();
    checkScreen(crop, QStringLiteral(TAZU_SOURCE_DIR "/docs/screens/avatar-crop.png"));
    expectReadable(root->app, crop);
    QTest::mouseClick(page->findChild<ViewerButton *>(), Qt::LeftButton);
    // The crop page has to be gone before the gallery is shot over the same window. The page
    // pointer must not be used from here on.
    ASSERT_TRUE(spinUntil([&] { return root->app.findChild<AvatarCropPage *>() == nullptr; }));

    // Each upload is finished before the next starts, so the order is fixed and the picture with
    // seed 1 is the current avatar when the gallery opens.
    for (const quint32 seed : {3U, 2U, 1U}) {
        Json pictures = Json::object();
        pictures["avatar"] = runSync(alice->media().uploadPublic(encodePicture(patternImage(480, 480, seed), "jpeg")))
                                 .toStdString();
        runSync(alice->setPictures(std::move(pictures)));
    }
    auto showing = showAvatarGallery(shellOf(*root), root->providers, alice->me()->user,
                                     avatarHistoryOf(root->providers, alice->me()->user.id), [] {});
    QWidget *gallery = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        gallery = root->app.findChild<QWidget *>(QStringLiteral("avatarGallery"));
        // The gallery is missing in the first rounds, hence the null check. Waiting for loaded()
        // keeps a placeholder out of the screenshot.
        auto *picture = gallery ? gallery->findChild<PublicPicture *>() : nullptr;
        return picture && picture->loaded();
    }));
    spinFor(300);
    const QImage shown = root->app.grab().toImage();
    checkScreen(shown, QStringLiteral(TAZU_SOURCE_DIR "/docs/screens/avatar-gallery.png"));
    expectReadable(root->app, shown);
    // Closed while the window and its providers still exist; TearDown() destroys them next.
    gallery->close();
}

// One value is enough, since a second theme would shoot the same files again. SetUp() still needs
// a mode, so the suite stays parameterised.
INSTANTIATE_TEST_SUITE_P(Black, PictureScreensBlack, ::testing::Values(Mode::dark),
                         [](const auto &) { return "black"; });

} // namespace
} // namespace tazu::test
