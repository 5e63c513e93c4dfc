// Writes (under Xvfb with TAZU_WRITE_SCREENS set) and checks the committed
// screenshots of the group studio: docs/screens/group-studio-*.png (two
// colours, an avatar and the link on), group-studio-uploading-light.png (an
// avatar upload under way at 50 %) and group-qr-light.png (the QR dialog).
//
// Exempt from the contrast check, as their colours are fixed: the texts in
// the theme's primary and error colours, the muted notes and disabled texts.

#include "studio_world.h"
#include "ui/home/home_screens.h"
#include "ui/support/screen_checks.h"

#include "app/media/avatar_upload.h"
#include "app/media/media_service.h"
#include "app/state/chats_model.h"
#include "app/state/groups_model.h"
#include "app/state/tazu_client.h"
#include "app/support/test_files.h"
#include "app/ui/groups/group_banner.h"
#include "app/ui/groups/group_qr_dialog.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/kit/text_area.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/widgets/links/group_link.h"
#include "app/ui/widgets/section_header.h"
#include "support/run_sync.h"
#include "support/test_media.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

namespace tazu::test {
namespace {

constexpr int kWidth = 560;

class GroupStudioScreens : public StudioWorld {
protected:
    void SetUp() override {
        StudioWorld::SetUp();
        Animation::setReducedMotion(true);
    }
    void TearDown() override {
        Animation::setReducedMotion(false);
        StudioWorld::TearDown();
    }

    // The admin's group with two colours, an avatar, a description and the link on.
    Group dressed() {
        const Group g = trio();
        GroupFace face;
        face.bg = {0x2E7D6B, 0x1B3A5C};
        face.avatar = runSync(g.owner->media().uploadPublic(encodePicture(patternImage(320, 320, 5), "jpeg")));
        runSync(g.owner->groups().configure(
            g.chatId, Json{{"face", face.toJson()}, {"about", "Маршруты, расписания и фото с перронов"}, {"invite", true}}));
        EXPECT_TRUE(spinUntil([&] { return g.admin->chats().byId(g.chatId)->invite.has_value(); }));
        return g;
    }

    static void themed(Root &root, TazuClient &client, Mode mode) {
        client.setThemeMode(mode == Mode::light ? ThemeMode::light : ThemeMode::dark);
        ASSERT_TRUE(spinUntil([&] { return root.app.theme().current() == root.app.theme().target(); }, 3000));
    }

    // Makes the window tall enough for the whole page and lets pictures arrive.
    static void unrolled(Root &root, QWidget &page) {
        root.app.resize(kWidth, 700);
        QCoreApplication::processEvents();
        auto *scroll = page.findChild<QScrollArea *>();
        // Rows that wrap grow as the width settles, so until nothing is left to scroll.
        for (int round = 0; round < 4 && scroll->verticalScrollBar()->maximum() > 0; ++round) {
            root.app.resize(kWidth, root.app.height() + scroll->verticalScrollBar()->maximum());
            QCoreApplication::processEvents();
        }
        ASSERT_EQ(scroll->verticalScrollBar()->maximum(), 0);
        rest(page);
        if (QWidget *focused = QApplication::focusWidget()) {
            focused->clearFocus();
        }
        // Settled once two grabs apart agree: the avatar is decoded and drawn.
        QImage last;
        ASSERT_TRUE(spinUntil([&] {
            spinFor(150);
            const QImage now = page.grab().toImage();
            const bool same = now == last;
            last = now;
            return same;
        }));
    }

    // The pointer rests on a heading, where nothing lights up, and the ripples of earlier taps fade.
    static void rest(QWidget &page) {
        QWidget *heading = page.findChild<SectionHeader *>();
        QTest::mouseMove(heading, heading->rect().center());
        sendLeave(*page.window(), [heading](QWidget &w) {
            return w.underMouse() && !w.isAncestorOf(heading) && &w != heading;
        });
        spinFor(600);
    }

    static void shoot(QWidget &shown, const char *name, Mode mode) {
        if (QWidget *focused = QApplication::focusWidget()) {
            focused->clearFocus();
        }
        QCoreApplication::processEvents();
        const QImage now = shown.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const AppTheme &colours = ThemeManager::of(&shown);
        expectReadable(shown, now,
                       {colours.scheme.primary, colours.scheme.error, colours.colors.muted,
                        kit::colour(colours.scheme.onSurface, kit::kDisabledOpacity).rgba(),
                        kit::colour(colours.scheme.onSurfaceVariant, kit::kDisabledOpacity).rgba(),
                        kit::colour(colours.colors.muted, kit::kDisabledOpacity).rgba(),
                        kit::colour(colours.scheme.error, kit::kDisabledOpacity).rgba()});
        checkScreen(now, screenPath(name, mode));
    }
};

class GroupStudioModes : public GroupStudioScreens, public ::testing::WithParamInterface<Mode> {};

TEST_P(GroupStudioModes, TwoColoursAnAvatarAndTheLinkOn) {
    const Group g = dressed();
    Root root(*g.admin);
    themed(root, *g.admin, GetParam());
    // The page is built in the one-pane layout it is shot in: crossing to it
    // later builds it afresh. A real display answers a resize a moment late.
    root.app.resize(kWidth, 700);
    ASSERT_TRUE(spinUntil([&] { return root.app.width() == kWidth; }));
    ::tazu::GroupStudio &studio = openStudio(root, g.chatId);
    unrolled(root, studio);
    shoot(studio, "group-studio", GetParam());
}

INSTANTIATE_TEST_SUITE_P(Modes, GroupStudioModes, ::testing::Values(Mode::light, Mode::dark),
                         [](const auto &info) { return info.param == Mode::light ? "light" : "dark"; });

TEST_F(GroupStudioScreens, AnAvatarUploadingAtHalfWay) {
    const Group g = dressed();
    QTemporaryDir dir;
    const QString gif = dir.filePath(QStringLiteral("moving.gif"));
    ASSERT_TRUE(writeFile(gif, makeGif(QSize(64, 64))));
    QStringList picks{gif};
    QStringList titles;
    Root root(*g.admin);
    themed(root, *g.admin, Mode::light);
    ::tazu::GroupStudio &studio = pushStudio(root, g.chatId, hooksOf(picks, titles));
    unrolled(root, studio);
    // The upload is held by the server while the page shows it.
    control(QStringLiteral("/control/delay"), Json{{"method", "POST"}, {"path", "/api/media"}, {"ms", 4000}, {"count", 1}});
    QTest::mouseClick(&part<ListRow>(studio, "studioAvatar"), Qt::LeftButton);
    ASSERT_TRUE(chooseRow(root, QStringLiteral("Выбрать фото, GIF или видео")));
    // The still's bytes are all out, and the server holds its answer.
    ASSERT_TRUE(spinUntil([&] { return studio.avatarProgress() && *studio.avatarProgress() >= kStillWeight; }));
    rest(studio);
    // The halfway mark is put on the preview itself: a held upload stops wherever its bytes went.
    GroupBanner &banner = part<GroupBanner>(studio, "studioPreview");
    GroupBanner::Fields fields = banner.fields();
    fields.avatarProgress = 0.5;
    banner.setFields(fields);
    QCoreApplication::processEvents();
    ASSERT_TRUE(studio.locked());
    shoot(studio, "group-studio-uploading", Mode::light);
}

TEST_F(GroupStudioScreens, TheQrDialog) {
    const Group g = dressed();
    Root root(*g.admin);
    themed(root, *g.admin, Mode::light);
    ::tazu::GroupStudio &studio = openStudio(root, g.chatId);
    root.app.resize(kWidth, 720);
    // A fixed link: the stand-in's port and tokens change from run to run.
    Dialog *dialog =
        showGroupQr(studio, groupLink(QStringLiteral("https://tazu.example"), QStringLiteral("0123456789abcdef0123456789abcdef")));
    ASSERT_TRUE(spinUntil([&] { return dialog->isVisible(); }));
    spinFor(300);
    shoot(*dialog->panel(), "group-qr", Mode::light);
}

} // namespace
} // namespace tazu::test
