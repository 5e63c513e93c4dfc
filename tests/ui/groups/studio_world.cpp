/*
 * Prepares a group with an owner, an admin and an outsider, opens its studio page and reads the
 * results back. A test calls trio first, since the other steps use its clients and chat id.
 * Changes go out through one client and are awaited in another's list, while serverFace asks the
 * server. The page is reached either through the shell's controller or by pushing a studio with
 * chosen hooks and timings.
 */
#include "studio_world.h"

#include "app/media/media_service.h"
#include "app/state/groups_model.h"
#include "app/state/tazu_client.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/root/home_controller.h"
#include "app/ui/root/home_shell.h"
#include "app/ui/root/navigator.h"
#include "fixtures/queued_picker.h"
#include "support/run_sync.h"
#include "support/test_media.h"
#include "ui/support/screen_checks.h"

#include <QTest>

namespace tazu::test {

StudioWorld::Group StudioWorld::trio() {
    TazuClient &owner = ready(slot(), QStringLiteral("owner"));
    TazuClient &admin = ready(slot(), QStringLiteral("admin"));
    TazuClient &third = ready(slot(), QStringLiteral("third"));
    // The third client is left out of the member list, so it stays outside the group.
    const qint64 chatId = group(owner, QStringLiteral("Клуб"), {&admin});
    runSync(owner.groups().setRole(chatId, idOf(admin), QStringLiteral("admin")));
    // The owner's call has returned by now, but the admin's client learns of its role separately,
    // so the wait is on its own list.
    EXPECT_TRUE(spinUntil([&] {
        const std::optional<ChatDto> chat = admin.chats().byId(chatId);
        return chat && chat->myRole == QStringLiteral("admin");
    }));
    return {&owner, &admin, &third, chatId};
}

bool StudioWorld::setFace(const Group &g, const GroupFace &face) {
    runSync(g.owner->groups().configure(g.chatId, Json{{"face", face.toJson()}}));
    // Reads the admin's copy without checking that the chat is there, which holds after trio, as
    // trio waits for it.
    return spinUntil([&] { return g.admin->chats().byId(g.chatId)->face == face; });
}

::tazu::GroupStudio &StudioWorld::openStudio(Root &root, qint64 chatId) {
    auto *shell = qobject_cast<HomeShell *>(root.app.home());
    EXPECT_TRUE(shell) << "the home shell shows";
    shell->controller().open(GroupStudioPage{chatId}, true);
    // Looked up anew on each try, because the page may not exist yet when the wait begins.
    const auto studio = [&] { return root.app.findChild<::tazu::GroupStudio *>(); };
    EXPECT_TRUE(spinUntil([&] { return studio() && studio()->isVisible(); }));
    return *studio();
}

::tazu::GroupStudio &StudioWorld::pushStudio(Root &root, qint64 chatId, PictureHooks hooks,
                                              ::tazu::GroupStudio::Timings timings) {
    auto *shell = qobject_cast<HomeShell *>(root.app.home());
    EXPECT_TRUE(shell) << "the home shell shows";
    auto *studio = new ::tazu::GroupStudio(root.providers, shell->controller(), chatId, timings, std::move(hooks));
    root.app.navigator().push(studio);
    EXPECT_TRUE(spinUntil([&] { return studio->isVisible(); }));
    return *studio;
}

PictureHooks StudioWorld::hooksOf(QStringList &picks, QStringList &titles) {
    // Starts from the desktop hooks and swaps only the picker, so the other picture steps run as
    // they do in the program.
    PictureHooks hooks = desktopPictureHooks();
    hooks.picker = queuedTitledPicker(picks, titles);
    return hooks;
}

bool StudioWorld::chooseRow(Root &root, const QString &title) {
    ListRow *found = nullptr;
    if (!spinUntil([&] {
            for (ListRow *row : root.app.findChildren<ListRow *>()) {
                // The studio's own rows have object names beginning with "studio". Skipping them
                // keeps a row of the page from being taken for the sheet's row with the same
                // title.
                if (row->text() == title && row->isVisible() && !row->objectName().startsWith(u"studio")) {
                    found = row;
                }
            }
            return found != nullptr;
        })) {
        return false;
    }
    QTest::mouseClick(found, Qt::LeftButton);
    return true;
}

QString StudioWorld::publicPicture(TazuClient &client, quint32 seed) {
    return runSync(client.media().uploadPublic(encodePicture(patternImage(64, 64, seed), "png")));
}

GroupFace StudioWorld::serverFace(TazuClient &owner, qint64 chatId) {
    return runSync(owner.groups().load(chatId)).face;
}

QString StudioWorld::snackOver(QWidget &place) {
    QWidget *bar = SnackBarHost::of(place).current();
    return bar ? textsOf(*bar) : QString();
}

QString StudioWorld::textsOf(QWidget &widget) {
    QStringList texts;
    for (const DrawnText &t : recordTexts(widget)) {
        texts.append(t.text);
    }
    // The bar keeps separately drawn pieces apart: "a" and "b" give "a|b".
    return texts.join(QLatin1Char('|'));
}

} // namespace tazu::test
