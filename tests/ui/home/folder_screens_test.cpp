// Checks the committed screenshots of the folder pages
// (docs/screens/folders-*.png and folder-edit-*.png, written by this test
// under Xvfb when TAZU_WRITE_SCREENS is set): the folders page with two
// folders and the ready-made one still on offer, and the editor of a folder
// that takes in every direct chat, with one chat ticked.
//
// Exempt, because their colours are fixed: the white initials on avatars,
// the texts in the theme's primary colour (the chosen tab, the heading of
// the chat checklist, the save action) and, on the editor, the name field's
// label in the kit's fixed field colours.

#include "home_screens.h"

#include "app/state/chat_folder.h"
#include "app/state/chat_folders_model.h"
#include "app/ui/home/chat_folders_view.h"
#include "app/ui/home/folder_edit_view.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/root/home_controller.h"
#include "support/run_sync.h"

#include <QTest>

namespace tazu::test {
namespace {

constexpr QSize kFolderWide{1000, 640};

class FolderScreens : public HomeWorld, public ::testing::WithParamInterface<Mode> {
protected:
    void SetUp() override {
        HomeWorld::SetUp();
        TazuClient &alice = ready(slot(), QStringLiteral("alice"));
        alice.setThemeMode(GetParam() == Mode::light ? ThemeMode::light : ThemeMode::dark);
        for (const char *name : {"boris", "vera_k"}) {
            TazuClient &peer = ready(slot(), QString::fromLatin1(name));
            chats.append(direct(peer, alice));
        }
        work = ChatFolder(ChatFoldersModel::newFolderId(), QStringLiteral("Работа"), {chats[0]}, true);
        runSync(alice.folders().saveFolder(
            ChatFolder(ChatFoldersModel::newFolderId(), QStringLiteral("Личные"), {}, true)));
        runSync(alice.folders().saveFolder(work));
        root = std::make_unique<Root>(alice);
        root->app.resize(kFolderWide);
        QTest::mouseMove(&root->app, QPoint(5, kFolderWide.height() - 5));
    }
    void TearDown() override {
        root.reset();
        HomeWorld::TearDown();
    }

    void shoot(const char *name, bool field = false) {
        spinFor(400);
        const QImage now = root->app.grab().toImage();
        checkScreen(now, screenPath(name, GetParam()));
        const AppTheme &theme = ThemeManager::of(&root->app);
        QList<QRgb> fixed{theme.scheme.primary};
        if (field) {
            fixed.append(theme.scheme.onSurfaceVariant);
        }
        expectReadable(root->app, now, fixed);
    }

    QList<qint64> chats;
    ChatFolder work{QString(), QString()};
    std::unique_ptr<Root> root;
};

TEST_P(FolderScreens, FoldersAndEditor) {
    shellOf(*root).controller().open(FoldersPage{}, true);
    ASSERT_TRUE(spinUntil([&] {
        auto *view = root->app.findChild<ChatFoldersView *>();
        return view && view->isVisible() && view->folderRows().size() == 2;
    }));
    shoot("folders");
    shellOf(*root).controller().open(FolderEditPage{work.id()});
    ASSERT_TRUE(spinUntil([&] {
        auto *view = root->app.findChild<FolderEditView *>();
        return view && view->isVisible() && view->chatRows().size() == 2;
    }));
    shoot("folder-edit", true);
}

INSTANTIATE_TEST_SUITE_P(Themes, FolderScreens, ::testing::Values(Mode::light, Mode::dark),
                         [](const auto &info) { return info.param == Mode::light ? "light" : "dark"; });

} // namespace
} // namespace tazu::test
